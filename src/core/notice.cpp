/*
 * Keeps one process-wide relay pointer. Notice writes a warning and relays it; RelayNotice
 * forwards any kind only once a relay is set.
 */
#include "core/notice.h"

#include <iostream>

namespace {
void (*Relay)(NoticeKind, const std::string&) = nullptr;
}  // namespace

void SetNoticeRelay(void (*relay)(NoticeKind kind, const std::string& text)) { Relay = relay; }

void Notice(const std::string& text) {
  std::cerr << text;
  std::cerr.flush();
  RelayNotice(NoticeKind::Warning, text);
}

void RelayNotice(NoticeKind kind, const std::string& text) {
  if (Relay) Relay(kind, text);
}
