#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/ShmFormats.h"

// The payload of "transport://snapshot": a transport snapshot as the pages read it.
namespace velmor::sync {

// [channel id, level] for each non-zero level word, in word order; the level is
// the word's low 16 bits in thousandths, as a 32-bit float.
std::vector<std::pair<std::uint32_t, float>> collect_channel_levels(std::span<const std::uint32_t> words);

// The event payload as JSON text, its keys in the order the pages expect
// (sequence first, source_generation last); the magic, version and size stay out.
std::string transport_snapshot_event_text(const VELMOR::FORMATS::TransportSnapshot& snapshot);

}  // namespace velmor::sync
