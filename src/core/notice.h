// Messages that must reach the master's terminal: a slave's terminal is the PVM daemon's
// log, which nobody watches, so a slave also hands these to the master, which prints
// them. Warnings go through Notice; every fatal exit and failed assertion passes its
// message on by itself (core/fatal.h).
#pragma once

#include <string>

enum class NoticeKind { Warning, Fatal };

// Where a process passes its notices on besides its error stream (the slave: to its
// master); nullptr, the default, passes nothing on.
void SetNoticeRelay(void (*relay)(NoticeKind kind, const std::string& text));

// Writes the text to the error stream and passes it on.
void Notice(const std::string& text);

// Passes the text on without writing it (the caller has written it).
void RelayNotice(NoticeKind kind, const std::string& text);
