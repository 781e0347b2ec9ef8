#pragma once
// The lines of the link's discovery passes. Without a dongle, or with one the
// user may not open, the link passes once a second and each pass says what
// the last one said; a day of them would fill the user's journal. So by
// default a pass's lines are printed only from the first one that differs
// from the last pass's line at the same place (the same ones before it
// first, so that the pass reads whole), and a verbose run prints them all.
// Every other line is printed as it comes. Link thread only.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace lumvara {

// Set by LUMVARA_VERBOSE=1 in the environment, or by setVerboseLog.
inline constexpr const char* VERBOSE_VARIABLE = "LUMVARA_VERBOSE";
bool verboseLog();
void setVerboseLog(bool verbose);

class ScanLog {
  public:
    // One line of the pass.
    void line(std::initializer_list<std::string_view> pieces);
    // What the pass says next is news whatever the last pass said: the lines
    // held so far are printed, and so is the rest of the pass.
    void news();
    // The pass is over; the next one is compared with it.
    void endPass();

    // Makes `log` the one scanLine uses on this thread, for the guard's life.
    class Running {
      public:
        explicit Running(ScanLog& log);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

      private:
        ScanLog* const outer;
    };

  private:
    void printHeld();

    std::vector<std::string> lastPass;
    std::vector<std::string> thisPass;
    std::size_t printed = 0;  // of thisPass, from its start
    bool differs = false;
};

// A line of the discovery pass running on this thread, or, when none runs
// here, a plain diagnostic line.
void scanLine(std::initializer_list<std::string_view> pieces);
inline void scanLine(std::string_view line) {
    scanLine({line});
}

}  // namespace lumvara
