/*
 * Runs the built program as a child process and gathers its exit status and output for tests to
 * check. Output passes through files in the working folder, read back and removed once the child
 * has ended, except that terminal stderr is drained while the child runs. Folder supplies an empty
 * directory to work in.
 */
#include "cli/tests/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/files.h"

namespace pointwright::cli::test {

using pointwright::testing::ReadFileBytes;

// Runs the program in folder with args; stderr goes to a pseudo-terminal
// when terminal is set.
Outcome RunProgram(const std::string &folder, const std::vector<std::string> &args, bool terminal) {
    const std::string outPath = folder + "/.stdout";
    const std::string errPath = folder + "/.stderr";
    int master = -1;
    int slave = -1;
    if (terminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty failed";
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err =
            terminal ? slave : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        std::vector<char *> argv = {const_cast<char *>(POINTWRIGHT_PROGRAM)};
        for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(POINTWRIGHT_PROGRAM, argv.data());
        // Reached only if execv fails; _exit skips the exit handlers and stdio buffers copied from
        // the test process.
        _exit(127);
    }
    Outcome run;
    if (terminal) {
        // While the parent held this end open, the read loop would never see the terminal close.
        // Reading comes before waitpid so a child with much to print cannot block on a full
        // terminal buffer.
        close(slave);
        char chunk[512];
        ssize_t n;
        while ((n = read(master, chunk, sizeof chunk)) > 0) run.err.append(chunk, n);
        close(master);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives -1; 126 means chdir failed, 127 execv.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFileBytes(outPath);
    if (!terminal) run.err = ReadFileBytes(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
}

std::string Folder(const std::string &name) {
    const std::string folder = std::string(POINTWRIGHT_TEST_FOLDER) + "/" + name;
    // Clears what an earlier run left, so reusing a name discards its contents.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace pointwright::cli::test
