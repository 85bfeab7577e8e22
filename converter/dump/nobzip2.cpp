// bzip2 input for a build without libbz2: there is no state to give, and the
// reader refuses the dump in so many words.
#include "converter/dump/bzip2.h"

BzipState *bzipopen(const BzipSettings &, const std::string &, std::int64_t, ThreadBudget *) { return nullptr; }

BzipState *bzipopenstream(const BzipSettings &, WikiFile &, ThreadBudget *) { return nullptr; }

void bzipwiden(BzipState &) {}

bool bziptrailing(BzipState &) { return false; }

bool hasstreamstart(const std::uint8_t *, std::size_t) { return false; }

std::size_t bzipread(BzipState &, std::uint8_t *, std::size_t, std::int64_t &, BzipError &) { return 0; }

std::int64_t bzipstreams(BzipState &) { return 0; }

void bzipcancel(BzipState &) {}

void bzipclose(BzipState *&) {}

BzipStream *bzipstreamopen() { return nullptr; }

std::size_t bzipstreamfetch(BzipStream &, WikiFile &, std::uint8_t *, std::size_t, UnpackError &) { return 0; }

std::int64_t bzipstreamconsumed(const BzipStream &) { return 0; }

bool bzipstreamtrailing(const BzipStream &) { return false; }

void bzipstreamclose(BzipStream *&) {}
