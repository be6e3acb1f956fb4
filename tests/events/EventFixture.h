// Event targets that record what they receive, and a fixture with a
// running event manager beside the node tree of the reference service.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "NodeTreeFixture.h"
#include "QelCommand.h"
#include "QelEventManager.h"

namespace qeltest {

// An event map of the names given, each entry unsubscribed.
class EventMap {
public:
    explicit EventMap(std::vector<std::string> names) : m_names(std::move(names)) {
        for (const std::string& name : m_names) m_entries.push_back(sQEL_EVENTMAP_ENTRY{name.c_str(), -1, {}});
        m_entries.push_back(sQEL_EVENTMAP_ENTRY{nullptr, kQelEventMapEnd, {}});
    }
    EventMap(const EventMap&) = delete;
    EventMap& operator=(const EventMap&) = delete;
    sQEL_EVENTMAP_ENTRY* Entries() { return m_entries.data(); }
    long Id(std::size_t i) const { return m_entries[i].id; }

private:
    std::vector<std::string> m_names;
    std::vector<sQEL_EVENTMAP_ENTRY> m_entries;
};

// Notes "<label>:<EventID>" into a shared journal; `handler` (when set)
// runs first and decides the result.
class Recorder : public CQelEventTarget {
public:
    Recorder(CQelEventManager* manager, EventMap* map, std::vector<std::string>* journal, std::string label)
        : CQelEventTarget(manager), m_map(map), m_journal(journal), m_label(std::move(label)) {}
    Recorder(const Recorder&) = default;
    ~Recorder() override { Unregister(); }

    sQEL_EVENTMAP_ENTRY* GetEventMap() const override { return m_map ? m_map->Entries() : nullptr; }
    bool Dispatch(CQelEventMsg& msg) override {
        m_journal->push_back(m_label + ":" + Utf8(msg.GetProperty(CQelString(qelcontract::event::kEventID))));
        messages.push_back(msg);
        return handler ? handler(msg) : true;
    }
    static std::string Utf8(const CQelString& s) { return static_cast<const char*>(s); }

    std::function<bool(CQelEventMsg&)> handler;
    std::vector<CQelEventMsg> messages;

private:
    EventMap* m_map;
    std::vector<std::string>* m_journal;
    std::string m_label;
};

class EventFixture : public NodeTreeFixture {
protected:
    void SetUp() override {
        NodeTreeFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(manager.InitInstance());
    }
    void TearDown() override {
        manager.ExitInstance();
        NodeTreeFixture::TearDown();
    }

    // Runs `op` on `path` through the library, as a node's command does.
    bool RunOn(const char16_t* path, const char* op) {
        CQelNode* node = Find(path);
        if (!node) return false;
        CQelCommand command(CQelString(op), node->GetNamespacePath(), 20, 0, nullptr);
        ran = node->RunCommand(command);
        lastError = node->GetLastError();
        return ran;
    }

    CQelEventManager manager;
    std::vector<std::string> journal;
    bool ran = false;
    unsigned long lastError = 0;
};

} // namespace qeltest
