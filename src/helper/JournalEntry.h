#pragma once

#include <string>
#include <utility>
#include <vector>

// One entry in journald's native protocol, as sd_journal_send() would send
// it, without linking libsystemd: Brisvane runs at every login before
// Velmora, and every library it loads delays the Login window.
//
// Each field is written in the protocol's binary-safe form (name, newline,
// the value's length as 64-bit little-endian, the value, newline), so a value
// may hold any byte, newlines included.
std::string journalDatagram(const std::vector<std::pair<std::string, std::string>> &fields);

// Sends the entry to the journal's socket; false when it is not there.
bool sendToJournal(const std::vector<std::pair<std::string, std::string>> &fields);
