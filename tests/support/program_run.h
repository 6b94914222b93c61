// Running a program of the build as a child process for end-to-end tests:
// headless (JEV_KEYS, JEV_SCREEN, JEV_LINES) or in a tmux pane of its own.
//
//   headless_program p(JEV_PROGRAM, folder);
//   p.run("memo", "Down snap ESC \"Y\"");    // jev memo, in folder
//   p.status, p.dumps()[0], p.out
//
//   tmux_program t(JEV_PROGRAM " memo", folder);  // 80 x 25
//   t.wait_for("memo JEV_v0.3", 1); t.send("Down"); t.line(3)
#pragma once

#include <string>
#include <vector>

// Single-quotes a word for /bin/sh.
std::string shell_quote(const std::string& s);
// Runs a shell command (its standard error dropped): its standard output, and
// its exit status in status (-1 when it did not exit).
std::string shell(const std::string& command, int* status = nullptr);
// The dumps of a screen file's text, each with its closing "---" line.
std::vector<std::string> split_dumps(const std::string& all);

struct headless_program {
  std::string program;  // path of the executable
  std::string folder;   // working directory; keys, screen and output files go here
  int status = -1;      // exit status, -1 when it did not exit
  std::string out;      // what it wrote to standard output
  std::string env;      // variable assignments put before the program ("LC_ALL=C");
                        // the private folder is the folder's .state/jev unless they say

  headless_program(std::string program_path, std::string working_folder)
      : program(std::move(program_path)), folder(std::move(working_folder)) {}
  // Runs the program with the arguments (already quoted as needed) and the
  // key script on a screen of the given lines; the screen file starts empty.
  void run(const std::string& args, const std::string& script, int lines = 25);
  // The dumps of the last run.
  std::vector<std::string> dumps() const;
};

// Screen line n (1-based) of a dump.
std::string dump_line(const std::string& dump, int n);
// Whether a screen line shows the text from its start, or as much of it as
// fits in the line (a message naming a long path is cut to fit, half a
// character in the last column shown as "?"), at least `at_least` bytes.
bool shows(const std::string& line, const std::string& text, size_t at_least);

bool have_tmux();

// One tmux server of its own (its socket in the folder) with one 80 x 25
// pane running the command in the folder; when the command ends "[exit N]"
// follows its output and the pane stays.
struct tmux_program {
  std::string folder;
  std::string tmux;
  tmux_program(const std::string& command, const std::string& working_folder);
  ~tmux_program();
  tmux_program(const tmux_program&) = delete;
  tmux_program& operator=(const tmux_program&) = delete;

  void send(const std::string& keys);  // tmux send-keys arguments
  std::string screen();                // the pane's lines
  std::string line(int n);             // 1-based
  // Waits until line n (0: any line) holds the text; false after 10 s.
  bool wait_for(const std::string& text, int n = 0);
};
