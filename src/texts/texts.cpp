// The screen texts of jev (texts.h).
#include "texts/texts.h"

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
    "Ctrl+R...現在レコードの履歴(版) Ctrl+W...ごみ箱(削除したレコード)",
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

// F1 in the history's views: the versions (Ctrl+R) and the trash (Ctrl+W).
const char* const history_help[] = {
    "履歴(Ctrl+R)とごみ箱(Ctrl+W)のキー",
    "↑,Ctrl+E..前の版",
    "↓,Ctrl+X..次の版",
    "PgUP.....1ページ前",
    "PgDN.....1ページ後",
    "Home,Ctrl+T..最初(最新)",
    "End,Ctrl+B...最後(最古)",
    "RET......その版の全文を表示(↑↓PgUP PgDNで移動, ESCで一覧へ)",
    "F10......その版を戻す(履歴:現在レコードに, ごみ箱:新規登録で)",
    "ESC......戻る(元のページ)",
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

// Each label fills 6 columns between its brackets, the two-byte 】 counted as two: 94 bytes less 20
// brackets that take no column give the 74 columns. A label of another length would shift those
// after it off their keys. The extern declarations in texts.h give these constants external
// linkage; a const at namespace scope without one is local to its source file.
const char BROWSER_KEY_BAR[] =
    "   [ Help ] [ Add  ] [Filter] [ Find ]  [Read】] [ Read*] [ Read1] [ Write]  [ Open ] [ Mark ]";
// Keys without a label here (F3, F4, F5, F8) keep six blanks in brackets, so that Prev still
// stands over F6 and Done over F10.
const char EDITOR_KEY_BAR[] =
    "   [ Help ] [ Add  ] [      ] [      ]  [      ] [ Prev ] [ Next ] [      ]  [ Quit ] [ Done ]";

// Widths count bytes of the code page: the file name prompts take 4 + 4 + 2 + 1 = 11, which with
// 60 bytes of input makes 71 of the 80 columns.
const char FIND_PROMPT[] = "検索語:";
const char IMPORT_NAME_PROMPT[] = "入力ﾌｧｲﾙ名:";
const char OUTPUT_NAME_PROMPT[] = "出力ﾌｧｲﾙ名:";
const char SEPARATOR_PROMPT[] = "区切り行:";
const char FILTER_PROMPT[] = "絞込み:";
const char FILTER_KEYS_LABEL[] = " 絞込み ";
const char LOCATE_PROMPT[] = "ﾀｲﾄﾙ検索:";

// A voiced or semi-voiced mark of half-width katakana is a byte of its own, so ﾊﾟｽ is 3 bytes and
// two blanks make 5. The blanks and dots that end these labels are part of their width: change the
// words and the padding must change with them.
const char CHOOSER_PATH_LABEL[] = "ﾊﾟｽ  ";
const char CHOOSER_FIELD_LABEL[] = "開くﾌｧｲﾙ     ";
const char CHOOSER_FILES_LABEL[] = "ﾌｧｲﾙ.......";
// Seven bytes of katakana and four dots, against four and seven in CHOOSER_FILES_LABEL: both come
// to 11.
const char CHOOSER_DIRS_LABEL[] = "ﾃﾞｨﾚｸﾄﾘ....";
const char CHOOSER_OK_LABEL[] = "  決定  ";
const char CHOOSER_CANCEL_LABEL[] = " 取消し ";

// The blank at the end parts the message from the file name written after it; the same holds for
// CANNOT_WRITE.
const char CANNOT_OPEN[] = "ｵｰﾌﾟﾝできません ";
const char CANNOT_WRITE[] = "書き込めません ";
const char LINE_TOO_LONG_TO_EDIT[] = "行が長すぎて編集できません (Alt+RET で外部エディタ)";

// The ASK_ texts carry no choice of answers; YES_NO_CHOICES has the words for that.
const char ASK_DELETE_SELECTED[] = "■マーク付レコードを削除しますか";
const char ASK_DELETE[] = "削除しますか";
const char NO_RECORDS_LEFT[] = "レコード数が0になりました [ｷｰ入力]";
const char FILTER_NO_MATCH[] = "  見つかりません";
const char FILTER_KEYS[] = "  RET..ジャンプ  ESC..戻る  BS..1文字消去";
const char FILTER_COUNT_PENDING[] = "…";
const char MARKED[] = "マークしました";
const char NO_NOTES_YET[] = "登録レコードがありません(F2で登録)";
// Ends in "=" so that a number can follow directly, as COUNT_LABEL does.
const char SELECTING_ALL[] = "全選択書換中 ｶｳﾝﾄ=";
// The 10 is plain text: a change of the least height in the chooser does not reach it.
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
// Has its own (Y/N), unlike the ASK_ texts; YES_NO_CHOICES after it would show the choice twice.
const char SEPARATOR_TEST_PASSED[] = "ﾃｽﾄ終了(OKです) 続行します(Y/N)";
const char IMPORT_STOPPED[] = "中断しました";
const char IMPORT_STORING[] = "(登録)";
const char SEPARATOR_CHECK[] = " (ｾﾊﾟﾚｰﾀｰ･ﾁｪｯｸ)";
const char FILE_HAS_NUL[] = "NULを含むファイルです: ";
const char EXTERNAL_EDITOR_REFUSED[] = "外部エディタを使えません";
const char NOT_FOUND_MESSAGE[] = "見つかりません";
// Takes 2 + 4 + 2 + 3 = 11 bytes; copy_to_database reads up to 60 bytes after it.
const char COPY_NAME_PROMPT[] = "DBﾌｧｲﾙ名 = ";
const char HISTORY_OFF_NOTICE[] = "履歴なしで開きました: ";
const char HISTORY_DELETE_REFUSED[] = "履歴に書けないので削除しません: ";
const char DATE_CHANGED_LABEL[] = "更新 ";
// The two blanks in front part it from the date of the last change, which stands before it on the
// same line.
const char DATE_MADE_LABEL[] = "  作成 ";
const char HISTORY_IS_OFF[] = "履歴なしで開いているので使えません";
const char HISTORY_NO_VERSIONS[] = "このレコードの版は履歴にありません";
const char HISTORY_TRASH_EMPTY[] = "ごみ箱は空です";
const char HISTORY_CANNOT_READ[] = "履歴が読めません: ";
const char HISTORY_CANNOT_RESTORE[] = "戻せません: ";
const char HISTORY_VERSIONS_HEADING[] = "履歴: ";
const char HISTORY_TRASH_HEADING[] = "ごみ箱(削除したレコード)";
// The brackets switch reverse and are not shown as characters, so each '[' needs its ']' or the
// reverse would run on into the words.
const char HISTORY_LIST_KEYS[] = "[F1]ﾍﾙﾌﾟ [RET]表示 [F10]戻す [ESC]終わり";
const char HISTORY_SHOW_KEYS[] = "[F1]ﾍﾙﾌﾟ [↑↓PgUP PgDN]移動 [F10]戻す [ESC]一覧へ";
const char ASK_RESTORE_VERSION[] = "この版を現在レコードに戻しますか";
const char ASK_UNDELETE[] = "このレコードを戻しますか";
// The three kinds are 4 bytes each, so whatever follows them in a list lines up.
const char HISTORY_KIND_ADDED[] = "追加";
const char HISTORY_KIND_CHANGED[] = "変更";
const char HISTORY_KIND_DELETED[] = "削除";


const char QUIT_QUESTION[] = "終了しますか";
const char YES_NO_CHOICES[] = "(Y/N):";
const char DRIVE_ERROR_TITLE[] = "Drive Error";
const char DRIVE_ERROR_CHOICES[] = "0:無視 1:再試 2:終了";
const char FATAL_EXIT_TAIL[] = " exitです";
const char NO_MEMORY[] = "no memory";
const char PROGRAM_END[] = "\nJEV..終了";

const char PAGE_ERROR[] = "error dsp_page";
const char NEXT_ERROR[] = "ed_next error!!";
const char PREV_ERROR[] = "ed_prev error!!";
const char EDIT_ERROR[] = "## error ##";
// The %d takes an int.
const char FOLD_OVERFLOW[] = "over fold count..<%d>";
const char F5_ADD_FAILED[] = "cannot F5 add";
const char F6_ADD_FAILED[] = "cannot F6 add";
const char F7_ADD_FAILED[] = "cannot F7 add";
// Brings its own line end, as CANNOT_ADD does; the other diagnostics of this group have none.
const char CANNOT_DEL[] = "CANNOT_DEL\r\n";

const char USAGE_LAST[] = " (前回ﾌｧｲﾙをｵｰﾌﾟﾝ)          jev\r\n";
const char USAGE_NAMED[] = " (指定ﾌｧｲﾙをｵｰﾌﾟﾝ)          jev db_file\r\n";
// With -n upper and lower case are told apart, with -s they count as the same.
const char USAGE_CREATE_CASE[] = " (DB新規作成;大小文字区別)  jev db_file -n  ('#n')\r\n";
const char USAGE_CREATE_NO_CASE[] = " (DB新規作成;大小文字同一)  jev db_file -s  ('#s')\r\n";
// copy_to_database writes this after the name for every result other than 1 and -1, so also for
// the 102 that copy_run returns when the target is the open database itself.
const char CANNOT_BE_OPENED[] = " がｵｰﾌﾟﾝできません";
const char IN_USE_ELSEWHERE[] = "他のﾌﾟﾛｾｽが使用中です";
// Follows CREATE_COMMAND and the name: "jev ", NOTES and this give "jev NOTES -s で作成します". The
// blanks at both joins are in the pieces.
const char CREATE_WITH_S[] = " -s で作成します";
const char NO_NAME_DEFINED[] = "ﾌｧｲﾙ名が定義されていません";
const char NOT_A_NOTE_DB[] = " はJEVのDBファイルではありません";
const char DEF_LINE_ONE_ERROR[] = "JEV.DEFの1行目定義エラー";
const char CANNOT_BE_WRITTEN[] = " に書き込めません";
const char NO_SHIFT_JIS_FORM[] = "ﾌｧｲﾙ名にShift-JISにない文字があります";
const char PATH_NOT_IN_SHIFT_JIS[] = "ﾊﾟｽにShift-JISにない文字があります";
const char NAME_NOT_FOR_HOST[] = "ﾌｧｲﾙ名にこの環境で使えない文字があります";
// The limit counts bytes, not characters: .DB takes 3 of the 78, which leaves 75, or 37 two-byte
// characters.
const char NAME_TOO_LONG[] = "ﾌｧｲﾙ名が長すぎます(.DBを含め78ﾊﾞｲﾄまで)";
const char PATH_TOO_LONG[] = "ﾊﾟｽ名が長すぎます(1023ﾊﾞｲﾄまで)";
const char DB_EXISTS[] = "同一DBﾌｧｲﾙがあります\r\n";
// Starts with the bracket that closes the one written before the name; CANNOT_RUN_END does the
// same for a command.
const char IDX_EXISTS[] = "] 同一IDXﾌｧｲﾙがあります\r\n";
const char INDEX_NOT_MADE[] = "インデックス作成失敗";
const char HEADER_NOT_ADDED[] = "レコード登録に失敗(1)";

// The pieces join without blanks of their own except the one here: a name, IS_PIECE, LINK_REASON
// and NOT_USED_END read "NAME はリンクなので使いません". Each reason ends in ので and each end is a whole verb,
// so any reason goes with any end.
const char IS_PIECE[] = " は";
const char NOT_USED_END[] = "使いません";
const char NOT_STORED_END[] = "登録しません";
const char CANNOT_USE_END[] = "使えません";
const char NOT_TAKEN_END[] = "取り込みません";
const char CANNOT_MAKE_REASON[] = "作れないので";
const char OTHERS_LINK_REASON[] = "他人のリンクなので";
const char OTHER_OWNER_REASON[] = "他人のファイルなので";
const char OTHERS_WRITE_REASON[] = "他人が書き込めるので";
const char HARD_LINK_REASON[] = "ハードリンクなので";
const char LINK_REASON[] = "リンクなので";
const char NOT_REGULAR_REASON[] = "普通のファイルではないので";
// A whole tail with が in it, to be put right after the name; IS_PIECE before it would give two
// particles. The same holds for NOT_WRITTEN_NOT_STORED, and for HAS_NUL_NOT_TAKEN, which has its
// own は.
const char NOT_MADE_NOT_STORED[] = " が作れないので登録しません";
const char NOT_WRITTEN_NOT_STORED[] = " に書き込めないので登録しません";
const char NOT_STORED_KEPT[] = " 登録できません 控え ";
const char HAS_NUL_NOT_TAKEN[] = " は NUL を含むので取り込みません";
const char LEFT_THERE[] = " に残します";
const char RECORD_TOO_LONG_IN[] = "レコードが長すぎます: ";
const char CANNOT_RUN_END[] = "] が実行できません";
const char RECOVERY_OFFER[] = "編集中の文書があります ";
// The blank in front parts the question from the Title, as the one at the end of RECOVERY_OFFER
// does on the other side.
const char RECOVERY_OFFER_END[] = " 取り込みますか";

// The digits are the direction itself: copy_to_database passes answer - '0' to copy_run, where 1
// steps back with isamprev to the first record and 2 steps on with isamnext to the last.
// Renumbering the choices here means changing that code too.
const char COPY_RANGE_PROMPT[] = "DBﾌｧｲﾙに複写 (1)ｶﾚﾝﾄより先頭まで (2)ｶﾚﾝﾄより最終 = ";
const char COPY_DONE[] = " に書き込み終了";
// Shown for -1 of copy_run, which stands for a source record that could not be read as well as for
// a failed add or a run that did not end well.
const char COPY_WRITE_ERROR[] = " に書き込みエラー";

// The %ld of these formats needs a long; an int32_t or int must be cast first, since its size may
// differ.
const char RECORD_N_TOO_LONG[] = "%ld件目のレコードが長すぎるので中止しました";
const char SEPARATOR_NOT_FOUND[] = "%sが発見できないので中止します";
const char TITLE_N_TOO_LONG[] = "%ld行目のタイトルが長すぎるので中止します";
const char LINE_N_TOO_LONG[] = "%ld行目が長すぎるので中止します";
const char LINE_N_NOT_TEXT[] = "%ld行目の文字がUTF-8でもShift-JISでもないので中止します";
// The order of the counts is fixed: first the characters without a Shift-JIS form, then the places
// that are not UTF-8. The blank at the end of these three notes leaves room for text after them.
const char UNMAPPED_BOTH[] = "Shift-JISにない%ld文字とUTF-8でない%ld箇所を〓にしました ";
const char UNMAPPED_SHIFT_JIS[] = "Shift-JISにない%ld文字を〓にしました ";
const char UNMAPPED_UTF8[] = "UTF-8でない%ld箇所を〓にしました ";
// %04X pads to four digits and never cuts: 0xE9 gives U+00E9, 0x1F600 gives U+1F600. It takes an
// unsigned int.
const char CHARACTER_NOT_IN_SHIFT_JIS[] = "Shift-JISにない文字です (U+%04X)";

// F1 on the empty database: the keys the empty browser acts on.
const char* const empty_help[] = {
    "登録レコードがないときのキー",
    "F1.......ヘルプ",
    "F2.......新規登録(Add)",
    "F3.......絞り込み(Filter)",
    "F5.......一括登録(A)",
    "F6.......一括登録(B)",
    "F7.......1レコード登録",
    "F9.......DBを選んでｵｰﾌﾟﾝ",
    "ESC......JEVの終了",
    "Ctrl+Z...一時停止(fgで再開)",
    "Ctrl+W...ごみ箱(削除したレコード)",
    nullptr,
};

const char CANNOT_ADD[] = "CANNOT_ADD\r\n";
const char CREATE_COMMAND[] = "jev ";
// Four ints, columns before lines in both pairs: 80, 25, 60, 20 give "a window of 80 x 25 or more
// (now 60 x 20)".
const char WINDOW_TOO_SMALL[] = "JEV needs a window of %d x %d or more (now %d x %d)";
