// The screen texts of jev (texts.h).
#include "shell/texts.h"

// F1 in the browser: every key of the list, as a terminal sends it (Alt+RET
// and Alt+Space are what a terminal without Shift+RET and Shift+Space sends
// for them).
const char* const browser_help[] = {
    "F1.......ヘルプ                 Ctrl+L...下方向検索(Findの後で有効)",
    "F2.......新規登録(Add)          Ctrl+P...上方向検索(Findの後で有効)",
    "F3.......絞り込み(Filter)       Ctrl+D...ﾀｲﾄﾙ表示拡大ｵﾝｵﾌ",
    "F4.......検索(Find)=全検索      Ctrl+V...複写レコードで新規登録",
    "Shift+F4.検索(Find)=ﾀｲﾄﾙ検索    Ctrl+C...現在レコード複写",
    "F5.......一括登録(A)            Ctrl+U...他DBに連続転送",
    "F6.......一括登録(B)            Space....現在レコード選択ｵﾝｵﾌ",
    "F7.......1レコード登録          Alt+Space..全レコード選択ｵﾝｵﾌ",
    "F8.......現在レコードを外部出力 DEL,Ctrl+Y..現在レコード削除(複写も)",
    "Shift+F8.選択レコードを外部出力 Shift+DEL..選択レコード削除",
    "F9.......DBを選んでｵｰﾌﾟﾝ        PgDN.....1ページ後のレコード",
    "F10......現在レコード･マーク    PgUP.....1ページ前のレコード",
    "↑,Ctrl+E..前のレコード         Home,Ctrl+T..先頭レコード",
    "↓,Ctrl+X..次のレコード         End,Ctrl+B...最終レコード",
    "RET......編集モード             TAB......マーク･レコードにジャンプ",
    "Alt+RET..外部ｴﾃﾞｨﾀｰ             1,2ﾊﾞｲﾄ文字(BSで戻る)..ｲﾝｸﾘﾒﾝﾀﾙ検索",
    "ESC......JEVの終了              Ctrl+Z...一時停止(fgで再開)",
    nullptr,
};

// F1 in the editor's Title part.
const char* const title_help[] = {
    "ﾀｲﾄﾙ部分のキー",
    "F1.......ヘルプ               Ctrl+T...時刻入力",
    "F2.......新規登録(Add)        Ctrl+D...日付入力",
    "F6.......前レコード(Prev)     Ctrl+C...ヘッダー部分複写",
    "F7.......次レコード(Next)     Ctrl+Y...カーソルから行末まで削除",
    "F9.......編集終了(Quit)       ←→.....カーソル移動",
    "F10......登録実行(Done)       Home.....行頭にジャンプ",
    "TAB,RET..ﾉｰﾄへの移動          End......行末にジャンプ",
    "BS.......バックスペース       DEL......一文字削除",
    "ESC......元のﾀｲﾄﾙに戻す(戻した後はF9と同じ)",
    "Ctrl+Z...一時停止(fgで再開)   端末の貼り付け...カーソル位置に入力",
    nullptr,
};

// F1 in the editor's Note part.
const char* const note_help[] = {
    "ﾉｰﾄ部分のキー",
    "F1.......ヘルプ               Ctrl+T...時刻入力",
    "F2.......新規登録(Add)        Ctrl+D...日付入力",
    "F6.......前レコード(Prev)     Ctrl+V...ペースト",
    "F7.......次レコード(Next)     Ctrl+C...ヘッダー部分複写",
    "F9.......編集終了(Quit)       Ctrl+U...一文字復活(BS,DELの削除文字)",
    "F10......登録実行(Done)       Ctrl+G...DELと同じ",
    "↑↓←→カーソル移動",
    "RET......改行",
    "TAB......ﾀｲﾄﾙへの移動",
    "BS.......バックスペース",
    "Home.....行頭にジャンプ",
    "End......行末にジャンプ",
    "DEL......一文字削除",
    "ESC......F9と同じ",
    "Ctrl+Z...一時停止(fgで再開)   端末の貼り付け...カーソル位置に入力",
    nullptr,
};

// F1 in the filter (F3).
const char* const filter_help[] = {
    "絞り込み(F3)のキー",
    "1,2ﾊﾞｲﾄ文字..絞り込む語(空白で区切って複数語, すべてを含むﾉｰﾄ)",
    "BS.......1文字消去",
    "↑,Ctrl+E..前のﾉｰﾄ",
    "↓,Ctrl+X..次のﾉｰﾄ",
    "PgUP.....1ページ前",
    "PgDN.....1ページ後",
    "Home,Ctrl+T..最初のﾉｰﾄ",
    "End,Ctrl+B...最後のﾉｰﾄ",
    "RET......そのﾉｰﾄにジャンプ",
    "ESC......戻る(元の位置)",
    "F1.......ヘルプ",
    nullptr,
};

// F1 in the file chooser (F9).
const char* const chooser_help[] = {
    "DB選択(F9)のキー",
    "TAB......次の欄(ﾌｧｲﾙ名, ﾌｧｲﾙ一覧, ﾃﾞｨﾚｸﾄﾘ一覧, 決定, 取消し)",
    "RET......ﾌｧｲﾙを開く, ﾃﾞｨﾚｸﾄﾘに移動, *を含む名前で一覧",
    "ESC......取り消し(元のDBのまま)",
    "↑↓......一覧の中の移動",
    "←→......ﾌｧｲﾙ名の中の移動",
    "BS.......ﾌｧｲﾙ名の1文字消去",
    "DEL......ﾌｧｲﾙ名の1文字削除",
    "F1.......ヘルプ",
    nullptr,
};

// The brackets switch reverse video and take no column, so the width is 3 leading spaces, ten
// labels of 6 columns (60) and the gaps (seven of 1, two of 2, making 11): 74. The two-space gaps
// split the labels into F1-F4, F5-F8 and F9-F10. A label of another width would shift every label
// after it; "Read】" fits because 】 takes two columns. These const arrays are visible to other
// units only because texts.h declares them extern first; a const without that declaration stays
// local to this file.
const char BROWSER_KEY_BAR[] =
    "   [ Help ] [ Add  ] [Filter] [ Find ]  [Read】] [ Read*] [ Read1] [ Write]  [ Open ] [ Mark ]";
// Same grid as the browser's bar. The keys without a label here (F3, F4, F5, F8) keep six blanks
// so that Prev, Next, Quit and Done stay over F6, F7, F9 and F10.
const char EDITOR_KEY_BAR[] =
    "   [ Help ] [ Add  ] [      ] [      ]  [      ] [ Prev ] [ Next ] [      ]  [ Quit ] [ Done ]";

const char FIND_PROMPT[] = "検索語:";
const char IMPORT_NAME_PROMPT[] = "入力ﾌｧｲﾙ名:";
const char OUTPUT_NAME_PROMPT[] = "出力ﾌｧｲﾙ名:";
const char SEPARATOR_PROMPT[] = "区切り行:";
// Three two-byte characters and the colon: 3 * 2 + 1 = 7 bytes. A change of wording moves the
// column where the text starts.
const char FILTER_PROMPT[] = "絞込み:";
const char FILTER_KEYS_LABEL[] = " 絞込み ";
// Four half-width katakana, two full-width characters and the colon: 4 + 4 + 1 = 9 bytes.
const char LOCATE_PROMPT[] = "ﾀｲﾄﾙ検索:";

// The semi-voiced mark is a half-width character of its own, so the word takes 3 bytes and the two
// spaces make 5.
const char CHOOSER_PATH_LABEL[] = "ﾊﾟｽ  ";
const char CHOOSER_FIELD_LABEL[] = "開くﾌｧｲﾙ     ";
const char CHOOSER_FILES_LABEL[] = "ﾌｧｲﾙ.......";
// The word takes 7 bytes, its voiced mark counted, so four dots fill it to 11; the files label has
// a 4-byte word and needs seven.
const char CHOOSER_DIRS_LABEL[] = "ﾃﾞｨﾚｸﾄﾘ....";
const char CHOOSER_OK_LABEL[] = "  決定  ";
// One space on each side of 6 bytes gives 8, the width of the OK button, which has 4 bytes between
// two spaces on each side.
const char CHOOSER_CANCEL_LABEL[] = " 取消し ";

// The space at the end separates the message from the file name.
const char CANNOT_OPEN[] = "ｵｰﾌﾟﾝできません ";
const char CANNOT_WRITE[] = "書き込めません ";
const char LINE_TOO_LONG_TO_EDIT[] = "行が長すぎて編集できません (Alt+RET で外部エディタ)";

const char ASK_DELETE_SELECTED[] = "■マーク付レコードを削除しますか";
const char ASK_DELETE[] = "削除しますか";
const char NO_RECORDS_LEFT[] = "レコード数が0になりました [ｷｰ入力]";
const char FILTER_NO_MATCH[] = "  見つかりません";
// These keys are also listed in filter_help; a change of key must be made in both.
const char FILTER_KEYS[] = "  RET..ジャンプ  ESC..戻る  BS..1文字消去";
const char MARKED[] = "マークしました";
const char NO_NOTES_YET[] = "登録レコードがありません(F2で登録)";
const char SELECTING_ALL[] = "全選択書換中 ｶｳﾝﾄ=";
// The limit of 10 lines is written into the text, so it has to change together with the check it
// describes.
const char CHOOSER_SCREEN_TOO_SHORT[] = "画面が10行未満なのでﾌｧｲﾙ選択はできません";
const char CANNOT_MOVE_THERE[] = "ﾃﾞｨﾚｸﾄﾘに移動できません";
const char ASK_STORE[] = "登録しますか";
const char NO_MEMORY_TO_EDIT[] = "メモリーが足りません";
const char RECORD_TOO_LONG[] = "レコードが長すぎます";
const char CANNOT_WRITE_RECOVERY[] = "復旧ファイルが書けません";
const char RECOVERY_TAKEN_ELSEWHERE[] = "ほかのプログラムが取り込みました";
const char ASK_REPLACE_FILE[] = "ﾌｧｲﾙがあります 上書きしますか";
const char PRESS_A_KEY[] = "キーを押してください";
const char COUNT_LABEL[] = " ｶｳﾝﾄ=";
const char NO_INPUT_DATA[] = "入力データがありません";
const char SEPARATOR_TEST_PASSED[] = "ﾃｽﾄ終了(OKです) 続行します(Y/N)";
const char IMPORT_STOPPED[] = "中断しました";
const char IMPORT_STORING[] = "(登録)";
const char SEPARATOR_CHECK[] = " (ｾﾊﾟﾚｰﾀｰ･ﾁｪｯｸ)";
const char FILE_HAS_NUL[] = "NULを含むファイルです: ";
const char EXTERNAL_EDITOR_REFUSED[] = "外部エディタを使えません";
const char NOT_FOUND_MESSAGE[] = "見つかりません";
const char COPY_NAME_PROMPT[] = "DBﾌｧｲﾙ名 = ";
// The database is open all the same; the reason is the text in note_history_problem.
const char HISTORY_OFF_NOTICE[] = "履歴なしで開きました: ";
const char HISTORY_DELETE_REFUSED[] = "履歴に書けないので削除しません: ";

// Null until the program entry sets it. Only a malloc'ed string may be stored here, because it is
// released at the end; a string literal would make that release invalid.
char* editor_command = nullptr;
