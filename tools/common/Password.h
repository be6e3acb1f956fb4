// A password asked of the user: from a terminal with the echo off, or one
// line of standard input for scripts (never an argument, which other users
// of the machine can read in the process list).
#pragma once

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>

namespace qeltool {

// A password held only here, wiped when it goes.
class Secret {
public:
    Secret() = default;
    ~Secret() { sodium_memzero(m_text.data(), m_text.size()); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    std::string& Text() { return m_text; }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// Whether a password can be asked for: a line of standard input was asked
// for, or standard input is a terminal.
inline bool CanAskPassword(bool fromStdin) { return fromStdin || ::isatty(STDIN_FILENO) == 1; }

// One line of standard input into `secret`, after `prompt` on standard
// error when it is a terminal (whose echo is off meanwhile); false when
// standard input ended first.
inline bool ReadPassword(bool fromStdin, Secret& secret, const char* prompt = "Password: ") {
    const bool terminal = !fromStdin && ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        std::cerr << prompt << std::flush;
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool got = static_cast<bool>(std::getline(std::cin, secret.Text()));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << '\n';
    }
    if (!secret.Text().empty() && secret.Text().back() == '\r') secret.Text().pop_back();
    return got;
}

} // namespace qeltool
