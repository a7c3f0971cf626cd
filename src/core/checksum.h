// The checksum every table cache keeps of its values, so that a damaged file of the
// right size (random, zero-filled or scaled bytes) is told from the table it replaces.
#pragma once

#include <cstdint>
#include <span>

// FNV-1a (64 bits) over the raw bytes of the doubles, in memory order.
std::uint64_t TableChecksum(std::span<const double> values);
