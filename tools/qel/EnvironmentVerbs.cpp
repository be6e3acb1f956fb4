/*
 * Runs the client settings sheet without a person at it, and prints diagnostic records received
 * through a mailslot. For settings, an answering interface is installed while DisplaySettings
 * runs: it types the options into the pages, notes what they show and remembers the page it
 * answered last, by which it spots a refusal. When options were given the sheet is opened again
 * without them, so the values printed are read back rather than echoed. The log viewer is
 * independent of this and decodes records of a fixed layout in a loop.
 */
#include "EnvironmentVerbs.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>

#include "JsonOutput.h"
#include "environment/QelEnvironmentApi.h"
#include "environment/QelUserInitWizard.h"
#include "qelplat/mailslot.h"
#include "qelplat/ui.h"

namespace qelhost {

namespace {

using Wizard = CDlgUserInitWizard;

constexpr const char* kSlot = "QelDebugOutputMailSlot";
// The mark byte and three four-byte numbers stand before the text: 1 + 3 * 4 = 13, matching the
// offsets 0, 1, 5 and 9 read in Log.
constexpr std::size_t kRecordHeader = 13;

// The units are copied and a zero added, as the string is built from a pointer alone and needs its
// end marked.
std::string Utf8Of(const std::u16string& text) {
    std::vector<unsigned short> units(text.begin(), text.end());
    units.push_back(0);
    return Utf8(CQelString(units.data()));
}

std::u16string Utf16Of(const std::string& text) {
    const CQelString wide(text.c_str());
    std::u16string out;
    for (const unsigned short* p = wide; p && *p; ++p) out.push_back(static_cast<char16_t>(*p));
    return out;
}

// Answers the settings pages for the shell: each page's values are noted,
// the options typed into them, and the sheet is ended with OK (or Cancel
// when only showing). A page that comes back after OK failed its checks:
// the sheet is cancelled and the last message tells why.
class SettingsAnswers : public win::IUserInterface {
public:
    // An option without a value leaves the page as it is. An empty string still counts as given,
    // since the optional holds it.
    struct Options {
        std::optional<std::string> root;
        std::optional<std::string> drive;
        std::optional<bool> mapping;
        std::optional<std::string> server;
        bool Any() const { return root || drive || mapping || server; }
    };

    // The interface found here is put back by the destructor, so objects of this class must end in
    // the reverse order of their making.
    explicit SettingsAnswers(Options options)
        : m_options(std::move(options)), m_previous(win::SetUserInterface(this)) {}
    ~SettingsAnswers() override { win::SetUserInterface(m_previous); }
    SettingsAnswers(const SettingsAnswers&) = delete;
    SettingsAnswers& operator=(const SettingsAnswers&) = delete;

    // Answers with the box's default button, so nothing waits for a person. A later message
    // replaces an earlier one.
    int MessageBox(win::HWND, const win::WCHAR* text, const win::WCHAR*, win::UINT type) override {
        m_message = text ? Utf8(CQelString(text)) : std::string();
        return win::MessageBoxDefaultButton(type);
    }

    // Picks the button for a page. Showing alone goes working folder, drive, team server, Cancel;
    // options without --server go working folder, drive, OK. With --server the way is working
    // folder, drive, team server, Change, selector, team server again, OK. Pages without an OK
    // button get their default button instead.
    int DialogBox(win::HWND, win::DialogTemplate& page) override {
        if (m_refused) return win::IDCANCEL;
        const bool sheet = HasButton(page, win::IDOK);
        if (page.templateId == m_lastPressed) {
            // Shown again after OK or a tab: the page's checks refused the values.
            m_refused = true;
            return win::IDCANCEL;
        }
        if (page.templateId == Wizard::kServerSelector) {
            // "&Change" pressed for --server: the name is typed into the selector.
            for (win::DialogField& f : page.fields) {
                if (f.id == Wizard::kServerChoice && m_options.server) f.text = Utf16Of(*m_options.server);
            }
            // Recording the selector here keeps the team server page, which comes back next, from
            // being taken for a page shown twice in a row.
            m_lastPressed = page.templateId;
            return win::IDOK;
        }
        // Noted before typing, so m_values holds what the page showed on arrival; Settings opens
        // the sheet again to get the new values.
        Note(page);
        if (m_options.Any()) Type(page);
        // Must be read before the next line overwrites m_lastPressed: it tells the first visit to
        // the team server page from the return after the selector.
        const bool selected = m_lastPressed == Wizard::kServerSelector;
        m_lastPressed = page.templateId;
        if (!sheet) return DefaultOf(page);
        if (page.templateId == Wizard::kWorkingFolderPage) return Wizard::kFirstTab + 1;
        if (page.templateId == Wizard::kMapDrivePage) {
            if (m_options.Any() && !m_options.server) return win::IDOK;
            return Wizard::kFirstTab + 2;
        }
        if (page.templateId == Wizard::kTeamServerPage && m_options.server) {
            if (!selected) return Wizard::kChangeServer;
            // The selector refused the name when the page does not show it.
            if (m_values["server"] != *m_options.server) {
                m_refused = true;
                return win::IDCANCEL;
            }
            return win::IDOK;
        }
        return win::IDCANCEL;
    }

    bool Refused() const { return m_refused; }
    const std::string& Message() const { return m_message; }
    const std::map<std::string, std::string>& Values() const { return m_values; }

private:
    static bool HasButton(const win::DialogTemplate& page, int id) {
        for (const win::DialogButton& b : page.buttons) {
            if (b.id == id) return true;
        }
        return false;
    }
    static int DefaultOf(const win::DialogTemplate& page) {
        for (const win::DialogButton& b : page.buttons) {
            if (b.isDefault) return b.id;
        }
        return win::IDCANCEL;
    }

    void Note(const win::DialogTemplate& page) {
        for (const win::DialogField& f : page.fields) {
            if (f.id == Wizard::kRootField && page.templateId == Wizard::kWorkingFolderPage)
                m_values["root"] = Utf8Of(f.text);
            if (f.id == Wizard::kDriveField && page.templateId == Wizard::kMapDrivePage)
                m_values["drive"] = Utf8Of(f.text);
            if (f.id == Wizard::kServerField && page.templateId == Wizard::kTeamServerPage)
                m_values["server"] = Utf8Of(f.text);
        }
        for (const win::DialogCheckBox& b : page.checkBoxes) {
            if (b.id == Wizard::kMappingCheckBox) m_values["mapping"] = b.checked ? "on" : "off";
        }
    }

    // Fills in the options that were given, each on its own page; --drive P is typed as "P:".
    void Type(win::DialogTemplate& page) {
        for (win::DialogField& f : page.fields) {
            if (f.id == Wizard::kRootField && page.templateId == Wizard::kWorkingFolderPage && m_options.root) {
                f.text = Utf16Of(*m_options.root);
            }
            if (f.id == Wizard::kDriveField && page.templateId == Wizard::kMapDrivePage && m_options.drive) {
                // The letter as the list shows it; anything else the page refuses.
                f.text = Utf16Of(*m_options.drive + ":");
            }
        }
        for (win::DialogCheckBox& b : page.checkBoxes) {
            if (b.id == Wizard::kMappingCheckBox && m_options.mapping) b.checked = *m_options.mapping;
            // --drive alone also ticks the mapping box. With --mapping off the line above decides:
            // the letter is typed but the box stays clear.
            if (b.id == Wizard::kMappingCheckBox && m_options.drive && !m_options.mapping) b.checked = true;
        }
    }

    Options m_options;
    win::IUserInterface* m_previous;
    int m_lastPressed = 0;
    bool m_refused = false;
    std::string m_message;
    std::map<std::string, std::string> m_values;
};

// Reads four bytes, lowest first, by folding from the highest down: 01 02 00 00 gives 0x0201 =
// 513. The caller must make sure that at + 3 lies within the bytes.
std::uint32_t LongAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
    return v;
}

} // namespace

EnvironmentVerbs::EnvironmentVerbs(CLI::App& app) {
    m_settings = app.add_subcommand("settings",
                                    "shows the client settings; with options changes them, checked as "
                                    "the settings pages check them");
    m_settings->add_option("--root", m_root, "the working-folder root (made when missing; must be writable)");
    m_settings->add_option("--drive", m_drive, "the drive letter that maps the root, one of D-Z (turns mapping on)");
    m_settings->add_option("--mapping", m_mapping, "on or off: reach the root through the drive letter")
        ->check(CLI::IsMember({"on", "off"}));
    m_settings->add_option("--server", m_server, "the team server's name (no blanks)");
    m_log = app.add_subcommand("log", "the diagnostic log's records of this user's processes, as they arrive");
    m_log->add_flag("--follow", m_follow, "receive records until interrupted (Ctrl-C)");
    // --count refuses 0 and below, which leaves m_count's initial 0 free to mean no limit in Log.
    m_log->add_option("--count", m_count, "stop after N records")->check(CLI::PositiveNumber);
    m_log->add_flag("--json", m_json, "one JSON object per record");
}

// Only settings is bound here: Log takes no Host, and its subcommand is offered through
// LogCommand.
std::vector<Verb> EnvironmentVerbs::Table() { return {Bound(m_settings, this, &EnvironmentVerbs::Settings)}; }

int EnvironmentVerbs::Settings(Host&) {
    SettingsAnswers::Options options{m_root, m_drive, std::nullopt, m_server};
    if (m_mapping) options.mapping = *m_mapping == "on";
    std::map<std::string, std::string> values;
    {
        // The block ends this object, and so restores the previous interface, before the sheet is
        // opened again below.
        SettingsAnswers answers(options);
        (void)CQelEnvironmentApi::DisplaySettings();
        if (answers.Refused()) {
            throw Failure("the settings were not changed: " +
                          (answers.Message().empty() ? std::string("the drive letter is not offered (free letters D-Z)")
                                                     : answers.Message()));
        }
        values = answers.Values();
    }
    if (options.Any()) {
        SettingsAnswers shown(SettingsAnswers::Options{});
        (void)CQelEnvironmentApi::DisplaySettings();
        values = shown.Values();
    }
    for (const char* key : {"root", "mapping", "drive", "server"}) std::cout << key << ": " << values[key] << '\n';
    // "not set" is the text for a person: a script reads null.
    const auto value = [&](const char* key) {
        return values[key] == "not set" ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(values[key]);
    };
    // "changed" tells that an option was given and accepted, not that the value differs from the
    // one before.
    JsonReport::Get().Set("settings", nlohmann::ordered_json{{"root", value("root")},
                                                             {"mapping", values["mapping"] == "on"},
                                                             {"drive", value("drive")},
                                                             {"server", value("server")},
                                                             {"changed", options.Any()}});
    return 0;
}

int EnvironmentVerbs::Log() const {
    if (!m_follow) throw Failure("the viewer receives records as they come: qel log --follow");
    win::MailslotReader viewer;
    std::string why;
    if (!viewer.Create(kSlot, why)) throw Failure("cannot open the debugger's mailslot: " + why);
    std::cerr << "qel: receiving the diagnostic log (Ctrl-C ends)" << std::endl;
    long received = 0;
    while (m_count == 0 || received < m_count) {
        win::MailslotReader::Message message;
        // A second without a message just starts the next wait; it does not count towards --count.
        if (!viewer.Receive(message, std::chrono::seconds(1))) continue;
        const std::vector<std::uint8_t>& b = message.bytes;
        // The size is tested first, as b[0] and b.back() need a byte to read. The shortest record
        // accepted has 14 bytes: the header and a closing zero around an empty text.
        if (b.size() <= kRecordHeader || b[0] != 0x7C || b.back() != 0) continue; // no record of the log
        // Header and closing zero are cut off: a message of 20 bytes leaves 20 - 13 - 1 = 6 of
        // text.
        const std::string text(reinterpret_cast<const char*>(b.data()) + kRecordHeader, b.size() - kRecordHeader - 1);
        const std::uint32_t tag = LongAt(b, 1);
        const std::uint32_t level = LongAt(b, 5);
        const std::uint32_t tick = LongAt(b, 9);
        const std::string line = text.size() > 0 && text.back() == '\n' ? text.substr(0, text.size() - 1) : text;
        if (m_json) {
            // Text that is not valid UTF-8 would make dump throw; the replace handler puts U+FFFD
            // in its place, so one odd record does not end the viewer. endl flushes, so a reader
            // on a pipe sees the record at once.
            std::cout << nlohmann::ordered_json{{"process", message.process},
                                                {"tag", tag},
                                                {"level", level},
                                                {"tick", tick},
                                                {"text", line}}
                             .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                      << std::endl;
        } else {
            std::cout << "[" << message.process << "] level " << level << " tag " << tag << " tick " << tick << "  "
                      << line << std::endl;
        }
        ++received;
    }
    return 0;
}

} // namespace qelhost
