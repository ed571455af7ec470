// The requests of the latest statement that called the module, kept in
// bounded memory for `expect sent`, `expect not-sent` and `expect requests`.
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "ScenarioRunner.h"
#include "semhost/core/LogText.h"
#include "semhost/core/Text.h"

namespace semhost::scenario {

// The kind and opcode must agree; each other field counts only when the pattern gives it. A
// pattern written as a plain number is not `named`, so it matches that opcode from either side.
bool Matches(const RequestPattern& p, const LogEntry& e) {
    if (e.kind != LogKind::Request || e.opcode != p.opcode) return false;
    if (p.named && e.side != p.side) return false;
    if (p.index && e.index != *p.index) return false;
    if (p.value && e.value != *p.value) return false;
    if (p.opt) {
        // A NaN equals nothing, itself included, so a NaN pattern is tested apart and matches any
        // NaN.
        if (std::isnan(*p.opt) ? !std::isnan(e.opt) : !(e.opt == *p.opt)) return false;
    }
    return true;
}

// Keeps pointers to the statements and their patterns, so the scenario must outlive this object
// and its statements must not move.
void RequestWindows::Index(const Scenario& scenario) {
    std::map<std::tuple<bool, int, int32_t, std::optional<int32_t>, std::optional<int32_t>,
                        std::optional<uint32_t>>,
             int>
        ids;
    for (const Statement& s : scenario.statements) {
        // One more than the list: for two expected requests three are kept, so Text can still show
        // the first surplus one.
        size_t longest = s.Is("expect requests") ? s.requests.size() + 1 : 0;
        m_first_kept = std::max(m_first_kept, longest);
        if (!s.Is("expect sent") && !s.Is("expect not-sent")) continue;
        const RequestPattern& p = s.requests[0];
        std::optional<uint32_t> opt;
        // The key holds the bits, as a NaN has no order in a map; all NaNs share one key because
        // Matches treats them alike.
        if (p.opt) opt = std::isnan(*p.opt) ? 0x7fc00000u : FloatBits(*p.opt);
        auto key = std::make_tuple(p.named, p.named ? static_cast<int>(p.side) : 0, p.opcode,
                                   p.index, p.value, opt);
        // An equal pattern met again gets the id it already has, so both statements read one
        // stamp.
        auto [it, added] = ids.emplace(key, static_cast<int>(m_patterns.size()));
        if (added) {
            m_patterns.push_back(&p);
            m_by_opcode[p.opcode].push_back(it->second);
        }
        m_pattern_of[&s] = it->second;
    }
    m_next_stamp.assign(m_patterns.size(), 0);
    m_window_stamp.assign(m_patterns.size(), 0);
}

void RequestWindows::Begin() {
    // A new serial makes every older stamp stale, so the stamp vectors need no clearing.
    ++m_serial;
    m_called = false;
    m_next.first.clear();
    m_next.count = 0;
    m_next_matched.clear();
}

void RequestWindows::Logged(const LogEntry& entry) {
    if (entry.kind == LogKind::Call) {
        m_called = true;
        return;
    }
    if (m_next.first.size() < m_first_kept) m_next.first.push_back(entry);
    ++m_next.count;
    auto found = m_by_opcode.find(entry.opcode);
    if (found == m_by_opcode.end()) return;
    for (int id : found->second) {
        auto i = static_cast<size_t>(id);
        // A pattern is noted once per statement, however many requests match it.
        if (m_next_stamp[i] == m_serial || !Matches(*m_patterns[i], entry)) continue;
        m_next_stamp[i] = m_serial;
        m_next_matched.push_back(id);
    }
}

void RequestWindows::End() {
    // A statement that made no call leaves the window alone, so several `expect` lines in a row
    // judge the same requests.
    if (m_called) Commit();
}

// The statement called the module: its requests are the window now.
void RequestWindows::Commit() {
    std::swap(m_window, m_next);
    for (int id : m_next_matched) m_window_stamp[static_cast<size_t>(id)] = m_serial;
    m_window_serial = m_serial;
}

bool RequestWindows::Are(const std::vector<RequestPattern>& patterns) const {
    // The count is compared first; the index below then stays within the kept requests, as Index
    // sized them for the longest list.
    bool pass = m_window.count == patterns.size();
    for (size_t i = 0; pass && i < patterns.size(); ++i)
        pass = Matches(patterns[i], m_window.first[i]);
    return pass;
}

bool RequestWindows::Matched(const Statement& s) const {
    auto found = m_pattern_of.find(&s);
    // Serial 0 means no statement has called the module yet, and then nothing matched.
    return m_window_serial != 0 && found != m_pattern_of.end() &&
           m_window_stamp[static_cast<size_t>(found->second)] == m_window_serial;
}

std::string RequestWindows::Text() const {
    std::string text;
    size_t shown = std::min<size_t>(m_window.first.size(), kShownRequests);
    for (size_t i = 0; i < shown; ++i)
        text += (text.empty() ? "" : ", ") + ScriptRequestText(m_window.first[i]);
    if (m_window.count > shown) text += ", ... (" + std::to_string(m_window.count) + " requests)";
    return text.empty() ? "none" : text;
}

}  // namespace semhost::scenario
