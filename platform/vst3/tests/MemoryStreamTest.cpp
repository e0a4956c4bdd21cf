// The host memory stream as a plug-in saving and loading its state uses it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vst3/MemoryStream.h"
#include "vst3/ModuleLimits.h"

using namespace VELMOR::VST3;

namespace {

// Runs the host's in-memory stream through the calls a plug-in makes when it saves and loads its
// state: write, seek, tell, read, resize and interface queries. The tests share no stream; each
// builds its own, either empty or filled by a helper that leaves the cursor just past the text. A
// test that wants the content back must therefore seek first. Results are judged from three sides:
// the returned code, the count or position reported through the out-parameter, and the bytes and
// cursor seen directly on the object.
Ref<MemoryStream> streamWith(const std::string& text) {
  auto stream = MemoryStream::create();
  std::string copy = text;
  int32 written = -1;
  EXPECT_EQ(stream->write(copy.data(), static_cast<int32>(copy.size()), &written), kResultOk);
  EXPECT_EQ(written, static_cast<int32>(copy.size()));
  return stream;
}

// Builds the string from the byte range rather than from a C string, so zero bytes inside the
// stream survive and count in comparisons.
std::string textOf(const MemoryStream& stream) { return std::string(stream.bytes().begin(), stream.bytes().end()); }

}  // namespace

TEST(MemoryStream, StartsEmptyAndGrowsWithEveryWrite) {
  auto stream = MemoryStream::create();
  int64 size = -1;
  ASSERT_EQ(stream->getStreamSize(size), kResultOk);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(stream->cursor(), 0);
  std::vector<uint8> chunk(1000, 0xAB);
  // The null count pointer is part of the check: a caller that does not want the written count may
  // leave it out. A hundred writes of 1000 bytes must append, giving 100000.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(stream->write(chunk.data(), 1000, nullptr), kResultOk);
  ASSERT_EQ(stream->getStreamSize(size), kResultOk);
  EXPECT_EQ(size, 100000);
  EXPECT_EQ(stream->cursor(), 100000);
}

TEST(MemoryStream, SeeksFromEachOriginAndRefusesTargetsBeforeTheStart) {
  struct Case {
    const char* name;
    int64 pos;
    int32 mode;
    tresult expected;
    int64 cursorAfter;  // the cursor starts at 4 of 10 bytes
  };
  // Targets are worked out from cursor 4 and size 10: current -4 gives 0, which is still allowed,
  // while current -5 gives -1 and is refused. End +5 gives 15, so a cursor may stand past the
  // data. INT64_MAX from the end would overflow once 10 is added, and must be refused rather than
  // wrap.
  const Case cases[] = {
      {"set", 2, IBStream::kIBSeekSet, kResultOk, 2},
      {"current forward", 3, IBStream::kIBSeekCur, kResultOk, 7},
      {"current back", -4, IBStream::kIBSeekCur, kResultOk, 0},
      {"end", -1, IBStream::kIBSeekEnd, kResultOk, 9},
      {"past the end", 5, IBStream::kIBSeekEnd, kResultOk, 15},
      {"before the start", -5, IBStream::kIBSeekCur, kInvalidArgument, 4},
      {"negative set", -1, IBStream::kIBSeekSet, kInvalidArgument, 4},
      {"unknown mode", 0, 3, kInvalidArgument, 4},
      {"overflowing", INT64_MAX, IBStream::kIBSeekEnd, kInvalidArgument, 4},
      {"beyond the limit", kMaxHostBufferBytes + 1, IBStream::kIBSeekSet, kInvalidArgument, 4},
  };
  for (const auto& c : cases) {
    auto stream = streamWith("0123456789");
    ASSERT_EQ(stream->seek(4, IBStream::kIBSeekSet, nullptr), kResultOk);
    // No case can yield -7 as a position, so finding it afterwards proves a refused seek left the
    // out-parameter alone.
    int64 result = -7;
    EXPECT_EQ(stream->seek(c.pos, c.mode, &result), c.expected) << c.name;
    EXPECT_EQ(stream->cursor(), c.cursorAfter) << c.name;
    if (c.expected == kResultOk) {
      EXPECT_EQ(result, c.cursorAfter) << c.name;
    } else {
      EXPECT_EQ(result, -7) << c.name << ": a refused seek reports nothing";
    }
    int64 told = -1;
    EXPECT_EQ(stream->tell(&told), kResultOk);
    EXPECT_EQ(told, c.cursorAfter) << c.name;
  }
}

TEST(MemoryStream, ReadsWhatIsThereAndNoMore) {
  struct Case {
    const char* name;
    int64 from;
    int32 asked;
    int32 expectedCount;
    std::string expected;
  };
  // Reading short is a success, not an error: from 6, asking 10 gives the 4 bytes left. From 20
  // the count is 0 and the cursor stays at 20 instead of being pulled back to the end.
  const Case cases[] = {
      {"inside", 2, 3, 3, "234"},     {"up to the end", 6, 10, 4, "6789"}, {"at the end", 10, 4, 0, ""},
      {"past the end", 20, 4, 0, ""}, {"nothing asked", 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    auto stream = streamWith("0123456789");
    ASSERT_EQ(stream->seek(c.from, IBStream::kIBSeekSet, nullptr), kResultOk);
    char buffer[16] = {};
    int32 count = -1;
    EXPECT_EQ(stream->read(buffer, c.asked, &count), kResultOk) << c.name;
    EXPECT_EQ(count, c.expectedCount) << c.name;
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(count)), c.expected) << c.name;
    EXPECT_EQ(stream->cursor(), c.from + c.expectedCount) << c.name;
  }
}

TEST(MemoryStream, RefusesBadCountsAndMissingBuffers) {
  auto stream = streamWith("abc");
  // The cursor stands at 3 after the helper's write. Moving it to 0 puts data ahead of it, so a
  // refused read that still consumed bytes would show in the cursor check below.
  ASSERT_EQ(stream->seek(0, IBStream::kIBSeekSet, nullptr), kResultOk);
  char buffer[4];
  int32 count = -1;
  EXPECT_EQ(stream->read(buffer, -1, &count), kInvalidArgument);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(stream->read(nullptr, 2, &count), kInvalidArgument);
  EXPECT_EQ(stream->write(buffer, -1, &count), kInvalidArgument);
  EXPECT_EQ(stream->write(nullptr, 2, &count), kInvalidArgument);
  EXPECT_EQ(stream->tell(nullptr), kInvalidArgument);
  EXPECT_EQ(stream->cursor(), 0);
  EXPECT_EQ(textOf(*stream), "abc") << "nothing refused changed the bytes";
}

// Overwriting at 2 keeps the size at 6. Seeking 3 past the end puts the cursor at 9, and the next
// write fills bytes 6 to 8 with zeros and ends at 11.
TEST(MemoryStream, WritesOverwriteInPlaceAndFillAGapWithZeros) {
  auto stream = streamWith("abcdef");
  ASSERT_EQ(stream->seek(2, IBStream::kIBSeekSet, nullptr), kResultOk);
  char xy[] = "XY";
  ASSERT_EQ(stream->write(xy, 2, nullptr), kResultOk);
  EXPECT_EQ(textOf(*stream), "abXYef");
  ASSERT_EQ(stream->seek(3, IBStream::kIBSeekEnd, nullptr), kResultOk);
  ASSERT_EQ(stream->write(xy, 2, nullptr), kResultOk);
  // The explicit length 11 is needed because the literal holds zero bytes, at which a plain C
  // string would stop.
  EXPECT_EQ(textOf(*stream), std::string("abXYef\0\0\0XY", 11));
  EXPECT_EQ(stream->cursor(), 11);
}

TEST(MemoryStream, AStateWrittenThenReadFromTheStartComesBackWhole) {
  auto stream = MemoryStream::create();
  double gain = 0.707;
  int32 version = 3;
  ASSERT_EQ(stream->write(&version, sizeof version, nullptr), kResultOk);
  ASSERT_EQ(stream->write(&gain, sizeof gain, nullptr), kResultOk);
  ASSERT_EQ(stream->seek(0, IBStream::kIBSeekSet, nullptr), kResultOk);
  int32 versionBack = 0;
  double gainBack = 0;
  int32 count = 0;
  ASSERT_EQ(stream->read(&versionBack, sizeof versionBack, &count), kResultOk);
  ASSERT_EQ(stream->read(&gainBack, sizeof gainBack, &count), kResultOk);
  // The count belongs to the last read alone, the 8 bytes of the double, not to the 12 bytes of
  // both values.
  EXPECT_EQ(count, 8);
  EXPECT_EQ(versionBack, 3);
  EXPECT_EQ(gainBack, 0.707);
}

TEST(MemoryStream, SizeCanBeSetWithoutMovingTheCursor) {
  auto stream = streamWith("0123456789");
  ASSERT_EQ(stream->setStreamSize(4), kResultOk);
  EXPECT_EQ(textOf(*stream), "0123");
  EXPECT_EQ(stream->cursor(), 10);
  char buffer[4];
  int32 count = -1;
  EXPECT_EQ(stream->read(buffer, 4, &count), kResultOk);
  EXPECT_EQ(count, 0) << "a cursor past the new end reads nothing";
  ASSERT_EQ(stream->setStreamSize(6), kResultOk);
  // Growing from 4 to 6 must give zeros, not the old "45" that the shrink cut off.
  EXPECT_EQ(textOf(*stream), std::string("0123\0\0", 6));
  EXPECT_EQ(stream->setStreamSize(-1), kInvalidArgument);
  EXPECT_EQ(stream->setStreamSize(kMaxHostBufferBytes + 1), kOutOfMemory);
  EXPECT_EQ(stream->bytes().size(), 6u);
}

TEST(MemoryStream, AWriteBeyondTheLimitIsRefusedWhole) {
  auto stream = MemoryStream::create();
  // Two bytes of room remain below the limit, yet a four-byte write must store none of them. The
  // size of 0 afterwards also shows that the seek alone adds no bytes.
  ASSERT_EQ(stream->seek(kMaxHostBufferBytes - 2, IBStream::kIBSeekSet, nullptr), kResultOk);
  char four[4] = {1, 2, 3, 4};
  int32 written = -1;
  EXPECT_EQ(stream->write(four, 4, &written), kOutOfMemory);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(stream->bytes().size(), 0u);
}

TEST(MemoryStream, ServesItsTwoInterfacesFromOneCount) {
  struct Case {
    const char* name;
    InterfaceId iid;
    tresult expected;
  };
  const Case cases[] = {
      {"FUnknown", FUnknown::iid, kResultOk},
      {"IBStream", IBStream::iid, kResultOk},
      {"ISizeableStream", ISizeableStream::iid, kResultOk},
      {"IMessage", InterfaceId::fromWords(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613), kNoInterface},
  };
  auto stream = MemoryStream::create();
  for (const auto& c : cases) {
    // A non-null start value makes it visible that a failed query clears the pointer.
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(stream->queryInterface(c.iid.data(), &obj), c.expected) << c.name;
    if (c.expected != kResultOk) {
      EXPECT_EQ(obj, nullptr) << c.name;
      continue;
    }
    // The count runs 1 after creation, 2 after the query, 3 here. Releasing once through the
    // queried pointer and once through the stream brings it back to 1, which the next case relies
    // on.
    EXPECT_EQ(stream->addRef(), 3u) << c.name;
    EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), 2u) << c.name;
    EXPECT_EQ(stream->release(), 1u) << c.name;
  }
}
