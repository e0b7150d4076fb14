#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Programs run without a shell: each argument reaches the program as it is.

struct TProcessResult {
    int Status = -1; // exit status; 128 + signal when a signal ended it
    std::string Out;
    std::string Err;
    bool Stopped = false; // stop said so, and the program was ended
};

// Programs started here end when this program ends, however it ends.

// Runs argv[0] (found on PATH) with input on its standard input, and waits for it. onLine,
// when given, is told every line of standard output as it comes; stop, when given, is asked
// a few times a second, and true ends the program (SIGTERM). Raises Exception when the
// program cannot be started.
TProcessResult RunProcess(const std::vector<std::string>& argv, std::string_view input = {},
                          const std::function<void(std::string_view)>& onLine = {},
                          const std::function<bool()>& stop = {});

// A program that runs beside the caller until it is dropped: its standard input stays open
// until then, and closing it is how the program learns to end.
class TBackgroundProcess {
public:
    explicit TBackgroundProcess(const std::vector<std::string>& argv);
    ~TBackgroundProcess();
    TBackgroundProcess(const TBackgroundProcess&) = delete;
    TBackgroundProcess& operator=(const TBackgroundProcess&) = delete;

    // The first line of its standard output, cut at MaxLine bytes; empty when it ended without
    // one.
    std::string ReadLine();
    static constexpr size_t MaxLine = 4096;
    // Exactly count bytes of its standard output; fewer when it ended before.
    std::string ReadBytes(size_t count);
    // Writes bytes to its standard input; false when it no longer reads.
    bool Write(std::string_view bytes);
    // Closes its input and waits for its exit status.
    int Finish();
    std::string ErrorText() const; // its standard error so far, once it ended

private:
    int FPid = -1;
    int FIn = -1, FOut = -1, FErr = -1;
    int FStatus = -1;
    std::string FError;
};

} // namespace korvane
