/*
 * Imports local files and folders into a database folder through one import command and reports
 * the outcome. The paths are all checked first and joined into the command's source list, so a bad
 * one throws before anything is sent. While the command runs, its events and its dialog calls feed
 * one Progress. Afterwards the command's output slots are turned into messages, a JSON report and
 * an exit status.
 */
#include "ImportVerb.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "QelCommand.h"
#include "QelFolder.h"
#include "Interrupt.h"
#include "JsonOutput.h"
#include "Progress.h"
#include "QelHost.h"
#include "VersionVerbs.h"
#include "qelcontract/QelContract.h"
#include "qelplat/ui.h"

namespace qelhost {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using Slots = qelcontract::slots::Import;
constexpr long kSlots = 20;
constexpr unsigned long kStopped = qelcontract::results::kStopped;

// While it lives, the service's progress dialog after each file moves
// `progress` (its Progress events, which can stop the import, come only
// every 64 files); boxes go to the interface before it.
class FileProgress : public win::IUserInterface {
public:
    // The previous interface must outlive this object: boxes are forwarded to it and the
    // destructor puts it back.
    explicit FileProgress(Progress& progress) : m_progress(progress), m_previous(win::SetUserInterface(this)) {}
    ~FileProgress() override { win::SetUserInterface(m_previous); }
    FileProgress(const FileProgress&) = delete;
    FileProgress& operator=(const FileProgress&) = delete;

    int MessageBox(win::HWND owner, const win::WCHAR* text, const win::WCHAR* caption, win::UINT type) override {
        return m_previous->MessageBox(owner, text, caption, type);
    }
    void ShowProgress(win::HWND, const win::WCHAR*, std::size_t done, std::size_t total) override {
        m_progress.Show(done, total);
    }

private:
    Progress& m_progress;
    win::IUserInterface* m_previous;
};

// The length of the UTF-8 sequence at `at`, 0 when none is there.
std::size_t SequenceAt(std::string_view text, std::size_t at) {
    // The leading bits give the length: 0xC3 >> 5 is 6, so two bytes, while a stray 0x80 fits no
    // case and gives 0. The position must be below text.size().
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80         ? 1
                               : (lead >> 5) == 6  ? 2
                               : (lead >> 4) == 14 ? 3
                               : (lead >> 3) == 30 ? 4
                                                   : 0;
    // A sequence cut off by the end of the text counts as none; the leads 0xC0 and 0xC1 could only
    // begin overlong forms of ASCII.
    if (length == 0 || at + length > text.size() || (length == 2 && lead < 0xC2)) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// The path with each byte that is no UTF-8 shown as \xNN; `valid` tells
// whether there was none.
std::string Shown(std::string_view path, bool& valid) {
    // A bad byte moves on by one, so what follows is looked at afresh. The three bytes a, 0xE9, b
    // give a\xE9b: 0xE9 announces three bytes but only two are left.
    std::string out;
    valid = true;
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t length = SequenceAt(path, at);
        if (length == 0) {
            char escaped[8];
            // The cast keeps a byte from 0x80 up from being widened as a negative number; four
            // characters and the closing zero fit the buffer.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(path[at]));
            out += escaped;
            valid = false;
            ++at;
        } else {
            out.append(path.substr(at, length));
            at += length;
        }
    }
    return out;
}

} // namespace

// Returns 0, or 1 when a file differs from the one in the database, or kExitInterrupted after a
// stop, which takes precedence over differing files.
int ImportPaths(CQelDbFolder& folder, const std::vector<std::string>& paths, const ImportOptions& options) {
    std::string sources;
    for (const std::string& local : paths) {
        std::error_code ec;
        // With ec a failure does not throw but leaves the source empty, which the existence check
        // below refuses.
        const std::string source = fs::absolute(local, ec).string();
        // The command joins its sources with "|": one holding it would name others.
        if (source.find('|') != std::string::npos) throw Failure("cannot import " + local + ": its path holds \"|\"");
        bool valid = true;
        const std::string shown = Shown(local, valid);
        if (!valid) {
            throw Failure("cannot import " + shown +
                          ": its name is not valid UTF-8 (the database keeps names in Unicode); rename it first");
        }
        // Asks for the status of the link itself, so a symbolic link whose target is gone counts
        // as there.
        if (!fs::exists(fs::symlink_status(source, ec))) throw Failure("cannot import " + local + ": it is not there");
        // Sources /a/x and /a/y become "/a/x|/a/y".
        sources += (sources.empty() ? "" : "|") + source;
    }
    CQelCommand command(CQelString(qelcontract::op::kImport), folder.GetNamespacePath(), kSlots, 0, nullptr);
    command.SetAt(Slots::kFiles, Q(sources));
    command.SetAt(Slots::kComment, Q(options.comment));
    if (options.skipExisting) command.SetAt(Slots::kSkipExisting, 1L);
    const std::string into = Host::StandardPath(Utf8(folder.GetNamespacePath()));
    bool ran = false;
    const Interrupt interrupt;
    Progress progress(0, options.quiet);
    {
        // The events object ends before the dialog, and both before progress.Clear, so neither is
        // still in place when the messages are printed.
        const FileProgress dialog(progress);
        const ServiceProgress events(options.events, into, progress);
        ran = folder.RunCommand(command);
    }
    progress.Clear();
    constexpr std::string_view kThere = " is there already";
    bool there = false;
    // Reported before the check for failure, as a clash may be its reason; an entry that is there
    // already also brings the hint about --skip-existing.
    for (const std::string& clash : Split(Utf8(command.GetString(Slots::kOutCollisions)))) {
        const bool isThere = clash.ends_with(kThere);
        there = there || isThere;
        std::cerr << "qel: " << clash
                  << (isThere ? ""
                              : " differ only in case: a folder holds one such name (leave one out in a .qelignore)")
                  << "\n";
    }
    if (!ran) {
        Fail(std::string("nothing imported into ") + into +
                 (there ? " (give --skip-existing to pass over what an earlier import brought)" : ""),
             folder);
    }
    for (const std::string& left : Split(Utf8(command.GetString(Slots::kOutLeftOut)))) {
        bool valid = true;
        const std::string shown = Shown(left, valid);
        // A name that came back through 16-bit text holds U+FFFD where its bytes were no UTF-8.
        valid = valid && left.find("\xEF\xBF\xBD") == std::string::npos;
        std::cout << "left out " << shown
                  << (valid ? " (a symbolic link, or no file or folder, or a name the database refuses)"
                            : " (its name is not valid UTF-8: rename it to import it)")
                  << "\n";
    }
    const std::vector<std::string> differing = Split(Utf8(command.GetString(Slots::kOutDiffering)));
    for (const std::string& one : differing) {
        std::cerr << "qel: " << one << " differs from what is in the database; not imported\n";
    }
    // The counts come as text: "1" picks the singular, and strtol turns an empty one into 0 for
    // the report.
    const std::string imported = Utf8(command.GetString(Slots::kOutImported));
    std::cout << "imported " << imported << (imported == "1" ? " file" : " files") << " into " << into;
    const std::string passed = Utf8(command.GetString(Slots::kOutPassedOver));
    JsonReport::Get().Set("imported", ordered_json{{"into", into},
                                                   {"files", std::strtol(imported.c_str(), nullptr, 10)},
                                                   {"passed_over", std::strtol(passed.c_str(), nullptr, 10)},
                                                   {"differing", differing}});
    if (!passed.empty() && passed != "0") std::cout << " (" << passed << " already there passed over)";
    std::cout << "\n";
    // A stopped import can get this far, so its counts are printed first. The line then offers a
    // command to go on with: sources src and doc give "qel import --skip-existing FOLDER src doc",
    // where the flag passes over what has already come in. Sources stand as typed, so relative
    // ones need the same working directory.
    if (folder.GetLastError() == kStopped) {
        // A namespace path with "/" needs no quoting in a shell.
        std::string folderWord = into;
        std::replace(folderWord.begin(), folderWord.end(), '\\', '/');
        std::string again = "`qel import --skip-existing " + ShellWord(folderWord);
        for (const std::string& local : paths) again += " " + ShellWord(local);
        const std::string line = StoppedLine(progress.Done(), progress.Total(), again + "` goes on");
        std::cerr << "qel: " << line << '\n';
        JsonReport::Get().AddError(line);
        return kExitInterrupted;
    }
    return differing.empty() ? 0 : 1;
}

} // namespace qelhost
