// A scope in which the C locale of the process has a decimal comma, as a
// host running with German regional settings has.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#if defined(__GLIBC__)
#include <unistd.h>
#endif

namespace pointwright::testing {

// Switches the process to a locale whose decimal separator is a comma and
// restores the previous one afterwards. Uses an installed German locale when
// there is one, otherwise compiles one into a scratch folder.
class CommaDecimalLocale {
public:
    CommaDecimalLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
        if (const char *path = std::getenv("LOCPATH")) {
            previousLocPath_ = path;
        }
        active_ = TryInstalled() || TryCompiled();
    }
    ~CommaDecimalLocale() {
        std::setlocale(LC_ALL, previous_.c_str());
#if defined(__GLIBC__)
        if (previousLocPath_) {
            setenv("LOCPATH", previousLocPath_->c_str(), 1);
        } else {
            unsetenv("LOCPATH");
        }
#endif
        if (!scratch_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_, ignored);
        }
    }
    bool active() const { return active_; }

private:
    static bool Use(const char *name) {
        return std::setlocale(LC_ALL, name) != nullptr &&
               std::string_view(std::localeconv()->decimal_point) == ",";
    }
    static bool TryInstalled() {
        for (const char *name :
             {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252", "fr_FR.UTF-8"}) {
            if (Use(name)) {
                return true;
            }
        }
        return false;
    }
    bool TryCompiled() {
#if defined(__GLIBC__)
        std::error_code failed;
        const auto temp = std::filesystem::temp_directory_path(failed);
        if (failed) {
            return false;
        }
        scratch_ = temp / ("pointwright-locales-" + std::to_string(getpid()));
        std::filesystem::create_directories(scratch_, failed);
        const std::string command = "localedef -i de_DE -f ISO-8859-1 '" +
                                    (scratch_ / "de_DE.ISO-8859-1").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            return false;
        }
        setenv("LOCPATH", scratch_.c_str(), 1);
        return Use("de_DE.ISO-8859-1");
#else
        return false;
#endif
    }

    std::string previous_;
    std::optional<std::string> previousLocPath_;
    std::filesystem::path scratch_;
    bool active_ = false;
};

}  // namespace pointwright::testing
