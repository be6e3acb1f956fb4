// A planned run of failures for an allocator's test hook: `skip` calls
// succeed, then `count` calls fail.
#pragma once

#include <atomic>

namespace win::detail {

class FailPlan {
public:
    void Set(int count, int skip) {
        m_skip.store(count > 0 ? skip : 0);
        m_count.store(count > 0 ? count : 0);
    }
    // True when this call is to fail.
    bool Next() {
        if (m_count.load(std::memory_order_relaxed) == 0) return false;
        int s = m_skip.load();
        while (s > 0) {
            if (m_skip.compare_exchange_weak(s, s - 1)) return false;
        }
        int c = m_count.load();
        while (c > 0) {
            if (m_count.compare_exchange_weak(c, c - 1)) return true;
        }
        return false;
    }

private:
    std::atomic<int> m_skip{0};
    std::atomic<int> m_count{0};
};

} // namespace win::detail
