/*
 * Exercises zip writing, zip reading, raw Deflate and the mapping of entry names to paths. Most
 * tests build an archive with the writer, take its bytes once it is finished, and open those bytes
 * through a shared buffer, so writer and reader check each other. Archives from fixture files and,
 * where it is installed, the unzip command give a second opinion. The damage tests patch header
 * fields at fixed offsets in a tiny archive whose layout is asserted first. The size tests set
 * caps exactly at or just under the real length to pin down the boundary.
 */
#include "util/zip.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "test_support.h"
#include "util/platform.h"

namespace corvanel {
namespace {

using testing::TempDir;

// ITEMS below is built from this string while globals are initialised, in order of definition, so
// this one has to stay above it. It is 58 bytes long, so 500 copies make 29,000 bytes.
const std::string WORD = "In the beginning was the Word, and the Word was with God.\n";

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The archive is opened over a shared pointer to constant bytes, which lets several archives use
// one buffer without copying it. Moving the argument in avoids a copy for callers that pass a
// temporary.
std::shared_ptr<const std::string> shared(std::string bytes) {
  return std::make_shared<const std::string>(std::move(bytes));
}

std::string message_of(const CoreError& error) {
  return error.format_message();
}

// Reads an entry through a stream in tiny pieces, so piece boundaries fall everywhere.
Result<std::string> read_in_pieces(const ZipArchive& archive, const ZipEntry& entry,
                                   std::size_t piece) {
  auto stream = archive.open_entry(entry);
  if (!stream) return fail(stream.error());
  std::string out, buffer(piece, '\0');
  for (;;) {
    auto n = stream->read(buffer);
    if (!n) return fail(n.error());
    // A read of zero bytes marks the end of the entry; errors come back through the result
    // instead, so the two can't be confused.
    if (*n == 0) return out;
    // Only the first n bytes are new. After a short read the rest of the buffer still holds bytes
    // of the previous piece.
    out.append(buffer, 0, *n);
  }
}

struct Item {
  std::string name;
  std::string data;
  ZipMethod method = ZipMethod::Deflate;
};

// Covers both methods, with and without data, and a name outside ASCII inside a folder. The empty
// entries matter because they go through the same write and read loops with nothing to carry.
const std::vector<Item> ITEMS = {
    {"deflated.txt", repeat(WORD, 500)},
    {"stored.txt", "kept as it is\n", ZipMethod::Stored},
    {"empty.txt", ""},
    {"empty-stored.bin", "", ZipMethod::Stored},
    {"Psalms/ψαλμός 23.txt", "Ὁ Κύριος ποιμαίνει με\n"},
};

// Writes ITEMS (each in three pieces), a folder entry and a comment.
Status write_items(ZipWriter& writer) {
  // The folder goes in first and without a trailing slash; expect_items looks for it as entry 0
  // under the name "Psalms/".
  if (auto s = writer.add_directory("Psalms"); !s) return s;
  for (const Item& item : ITEMS) {
    ZipEntryOptions options;
    options.method = item.method;
    if (auto s = writer.begin_entry(item.name, options); !s) return s;
    std::string_view data = item.data;
    // Both cuts are computed before the loop shortens the data, so they are equal and the
    // remainder goes out after the loop. The 14 bytes of "stored.txt" are written as 4, 4 and 6;
    // an empty item gets three empty writes.
    for (std::size_t cut : {data.size() / 3, data.size() / 3}) {
      if (auto s = writer.write(data.substr(0, cut)); !s) return s;
      data.remove_prefix(cut);
    }
    if (auto s = writer.write(data); !s) return s;
    if (auto s = writer.end_entry(); !s) return s;
  }
  return writer.finish("a comment");
}

// Checks an archive made by write_items, whether it was opened from memory or from a file. The
// ASSERT macros only leave this function, so a caller carries on after a failure here.
void expect_items(const ZipArchive& archive) {
  // One more than ITEMS, for the folder entry. The check comes before entries()[0] is used.
  ASSERT_EQ(archive.entries().size(), ITEMS.size() + 1);
  EXPECT_EQ(archive.comment(), "a comment");
  const ZipEntry& folder = archive.entries()[0];
  EXPECT_EQ(folder.name, "Psalms/");
  EXPECT_TRUE(folder.is_directory());
  // Octal Unix modes including the file type: 040000 is a directory and 0100000 a regular file,
  // followed by the permission bits.
  EXPECT_EQ(folder.unix_mode(), 040755u);
  for (const Item& item : ITEMS) {
    SCOPED_TRACE(item.name);
    const ZipEntry* entry = archive.find(item.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->is_directory());
    EXPECT_EQ(entry->method, static_cast<std::uint16_t>(item.method));
    EXPECT_EQ(entry->unix_mode(), 0100644u);
    // The DOS date packs the day in bits 0 to 4, the month in bits 5 to 8 and the years since 1980
    // above them. 0x0021 is 1 + (1 << 5), so 1 January 1980, the earliest valid date.
    EXPECT_EQ(entry->dos_date, 0x0021);
    // Bit 11 marks names that need UTF-8; plain ASCII names leave it clear.
    const bool ascii = std::all_of(item.name.begin(), item.name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    EXPECT_EQ((entry->flags & 0x0800) != 0, !ascii);
    auto whole = archive.read(*entry);
    ASSERT_TRUE(whole) << message_of(whole.error());
    EXPECT_EQ(*whole, item.data);
    // Seven does not divide 29,000, so the long entry ends in a short piece of 6 bytes, and the
    // shorter entries end inside a piece too.
    auto pieces = read_in_pieces(archive, *entry, 7);
    ASSERT_TRUE(pieces) << message_of(pieces.error());
    EXPECT_EQ(*pieces, item.data);
  }
  EXPECT_EQ(archive.find("psalms/"), nullptr) << "lookup is case-sensitive";
}

bool have_unzip() {
#ifdef _WIN32
  return false;
#else
  return std::system("unzip -v >/dev/null 2>&1") == 0;
#endif
}

// Info-ZIP's own integrity test over every entry.
void expect_unzip_accepts(const std::filesystem::path& path) {
  // Without the tool the check is skipped quietly, so the tests also pass on machines that lack
  // it.
  if (!have_unzip()) return;
  // The single quotes keep a path with spaces, such as one ending in "round trip ü.zip", together
  // as one shell argument.
  std::string command = "unzip -tqq '" + path.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "unzip -t rejects " << path;
}

TEST(ZipRoundTrip, WrittenArchivesReadBackInMemoryAndFromFiles) {
  for (bool force_zip64 : {false, true}) {
    SCOPED_TRACE(force_zip64 ? "ZIP64" : "plain");
    ZipWriterOptions options;
    // Forces the ZIP64 form on small entries, so that the reader's handling of it is tested
    // without writing gigabytes.
    options.force_zip64 = force_zip64;

    ZipWriter memory = ZipWriter::in_memory(options);
    ASSERT_TRUE(write_items(memory));
    // The bytes are taken only after write_items has finished the archive, since finishing is what
    // completes it with its directory and comment.
    auto from_memory = ZipArchive::open(shared(memory.take_bytes()));
    ASSERT_TRUE(from_memory) << message_of(from_memory.error());
    expect_items(*from_memory);

    TempDir dir;
    const auto path = dir / "round trip ü.zip";
    auto file = ZipWriter::create(path, options);
    ASSERT_TRUE(file) << message_of(file.error());
    ASSERT_TRUE(write_items(*file));
    auto from_file = ZipArchive::open_file(path);
    ASSERT_TRUE(from_file) << message_of(from_file.error());
    expect_items(*from_file);
    expect_unzip_accepts(path);
  }
}

TEST(ZipRoundTrip, AddFileCopiesAFileInPieces) {
  TempDir dir;
  std::string big;
  // Gives varied but repeatable text beginning "0,7919,5831,", about 147,000 bytes in all. The
  // largest product is below 238 million, so it fits in a 32-bit int.
  for (int i = 0; i < 30000; ++i) big += std::to_string(i * 7919 % 10007) + ",";
  ASSERT_TRUE(write_file(dir / "source.csv", big));
  auto writer = ZipWriter::create(dir / "out.zip");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->add_file("data/source.csv", dir / "source.csv"));
  ASSERT_TRUE(writer->add("note.md", "# Note\n", {.method = ZipMethod::Stored}));
  ASSERT_TRUE(writer->finish());
  auto archive = ZipArchive::open_file(dir / "out.zip");
  ASSERT_TRUE(archive);
  // The fallback is an empty string, which differs from the expected text, so a failed read also
  // fails the comparison.
  EXPECT_EQ(archive->read("data/source.csv").value_or(""), big);
  EXPECT_EQ(archive->read("note.md").value_or(""), "# Note\n");
  expect_unzip_accepts(dir / "out.zip");

  // The source file exists, so the refusal can only come from the finished state of the writer.
  auto missing = writer->add_file("late.txt", dir / "source.csv");
  ASSERT_FALSE(missing);
  EXPECT_EQ(message_of(missing.error()), "The zip archive is already finished.");
  auto absent = ZipWriter::in_memory().add_file("x", dir / "no such file");
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().is_io());
}

// The entries are compared by position, so they must be listed in the order of the archive's
// directory.
struct Fixture {
  const char* file;
  std::vector<std::pair<std::string, std::string>> entries;  // name → content (folders: "")
};

TEST(ZipReader, ReadsArchivesOfOtherTools) {
  const std::string deflated = repeat(WORD, 40);
  const std::string stored = "stored as it is\n";
  const std::string greek = "ψαλμός 23\n";
  const std::vector<Fixture> fixtures = {
      {"python_mixed.zip",
       {{"psalms/", ""},
        {"stored.txt", stored},
        {"deflated.txt", deflated},
        {"psalms/ψαλμός.txt", greek}}},
      {"python_streamed.zip", {{"deflated.txt", deflated}, {"second.txt", stored}}},
      {"python_zip64.zip", {{"deflated.txt", deflated}, {"stored.txt", stored}}},
      {"infozip.zip",
       {{"psalms/", ""},
        {"psalms/ψαλμός.txt", greek},
        {"stored.txt", stored},
        {"deflated.txt", deflated}}},
      {"infozip_zip64.zip", {{"deflated.txt", deflated}}},
  };
  for (const Fixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.file);
    auto bytes = read_file(testing::source_path(std::string("tests/fixtures/zip/") + fixture.file));
    ASSERT_TRUE(bytes);
    auto archive = ZipArchive::open(shared(*bytes));
    ASSERT_TRUE(archive) << message_of(archive.error());
    // Has to stop the test on a mismatch, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(archive->entries().size(), fixture.entries.size());
    for (std::size_t i = 0; i < fixture.entries.size(); ++i) {
      const ZipEntry& entry = archive->entries()[i];
      EXPECT_EQ(entry.name, fixture.entries[i].first);
      auto data = archive->read(entry);
      ASSERT_TRUE(data) << message_of(data.error());
      EXPECT_EQ(*data, fixture.entries[i].second);
    }
  }
}

TEST(ZipReader, NamesThatAreNotUtf8StayBytesWithAReadableView) {
  ZipWriter writer = ZipWriter::in_memory();
  ASSERT_TRUE(writer.add("Genesis.txt", "x"));
  ASSERT_TRUE(writer.finish());
  std::string bytes = writer.take_bytes();
  // Turn "Genesis" into "G\xE9nesis" in both headers, as an old Windows tool would write it.
  for (std::size_t at = bytes.find("Genesis"); at != std::string::npos;
       at = bytes.find("Genesis", at + 1)) {
    // One byte replaces one byte, so lengths and offsets stay valid. The CRC-32 covers the entry's
    // data and not its name, so the entry still reads.
    bytes[at + 1] = '\xE9';
  }
  auto archive = ZipArchive::open(shared(bytes));
  ASSERT_TRUE(archive);
  const ZipEntry& entry = archive->entries()[0];
  EXPECT_EQ(entry.name, "G\xE9nesis.txt");
  EXPECT_EQ(entry.display_name(), "G\uFFFDnesis.txt");
  EXPECT_EQ(archive->read(entry).value_or(""), "x");
}

TEST(ZipReader, SeveralThreadsReadOneSharedBuffer) {
  ZipWriter writer = ZipWriter::in_memory();
  std::vector<std::string> contents;
  for (int i = 0; i < 24; ++i) {
    // The number and the differing repeat count make each document unique, so a read that returned
    // another entry's data would be noticed. The vector is complete before the threads start and
    // is only read after that.
    contents.push_back(repeat(std::to_string(i) + " " + WORD, 200 + i));
    ASSERT_TRUE(writer.add("doc" + std::to_string(i) + ".xhtml", contents.back()));
  }
  ASSERT_TRUE(writer.finish());
  auto bytes = shared(writer.take_bytes());
  auto common = ZipArchive::open(bytes);
  ASSERT_TRUE(common);
  // Threads only count mismatches here, atomically, and the main thread checks the total after
  // joining them all.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop changes it while the threads run;
    // everything else outlives them, as they are joined below.
    threads.emplace_back([&, t] {
      // Half the threads share one archive view, the others open their own over the bytes.
      auto own = ZipArchive::open(bytes);
      const ZipArchive& archive = t % 2 ? *own : *common;
      for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 24; ++i) {
          // Adding t starts each thread at a different document, so different entries are being
          // read at the same moment.
          auto data = archive.read("doc" + std::to_string((i + t) % 24) + ".xhtml");
          if (!data || *data != contents[(i + t) % 24]) ++mismatches;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// One stored entry "a.txt" holding "hello" at known offsets: local header at 0, data at 35,
// central header at 40, end record at 91.
std::string single_entry_archive() {
  ZipWriter writer = ZipWriter::in_memory();
  // EXPECT is used because the ASSERT macros return without a value and so don't compile in a
  // function that returns a string.
  EXPECT_TRUE(writer.add("a.txt", "hello", {.method = ZipMethod::Stored}));
  EXPECT_TRUE(writer.finish());
  return writer.take_bytes();
}

// Overwrites two bytes in place, low byte first, as zip headers store numbers: 500 (0x01F4)
// becomes F4 01. Both positions must already exist in the string.
void set16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
void set32(std::string& b, std::size_t at, std::uint32_t v) {
  set16(b, at, static_cast<std::uint16_t>(v & 0xFFFF));
  set16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// A local header is 30 bytes plus the 5-byte name, giving 35; the 5 data bytes end at 40; a
// central header is 46 bytes plus the name, giving 91.
constexpr std::size_t LOCAL = 0, DATA = 35, CENTRAL = 40, END = 91;

// Each change gets a fresh copy of the archive, so the cases don't depend on each other or on
// their order.
struct Damage {
  const char* what;
  std::function<void(std::string&)> change;
  const char* error;  // a part of the error text
};

TEST(ZipReader, DamagedArchivesGetClearErrors) {
  // Guards the offsets: the end record without a comment is 22 bytes, so the total is 113. If the
  // writer added an extra field, the patches below would hit the wrong bytes.
  ASSERT_EQ(single_entry_archive().size(), END + 22);
  // Offsets used from the central header are 8 for the flags (bit 0 means encrypted), 10 for the
  // method, 20 for the compressed size and 24 for the uncompressed size. In the end record, 4 is
  // the disk number and 10 the total entry count.
  const std::vector<Damage> cases = {
      {"plain text", [](std::string& b) { b = "This is not an archive at all."; },
       "The file is not a zip archive."},
      {"empty file", [](std::string& b) { b.clear(); }, "The file is not a zip archive."},
      {"end cut off", [](std::string& b) { b.resize(END + 10); },
       "The zip archive is truncated (its central directory is missing)."},
      {"front cut off", [](std::string& b) { b.erase(0, 10); }, "The zip archive is truncated."},
      {"bad local signature", [](std::string& b) { b[LOCAL] = 'X'; }, "has a bad local header"},
      {"local name differs", [](std::string& b) { b[LOCAL + 30] = 'b'; }, "has a bad local header"},
      {"flipped data byte", [](std::string& b) { b[DATA] ^= 1; }, "is damaged (CRC-32 mismatch)"},
      {"unsupported method",
       [](std::string& b) {
         // The method is changed in both headers so that they still agree and the method itself is
         // the only thing wrong.
         set16(b, LOCAL + 8, 12);
         set16(b, CENTRAL + 10, 12);
       },
       "uses an unsupported compression method (12)"},
      {"encrypted", [](std::string& b) { set16(b, CENTRAL + 8, 1); },
       "is encrypted, which is not supported"},
      {"entry count", [](std::string& b) { set16(b, END + 10, 2); },
       "the entry count does not match"},
      {"central signature", [](std::string& b) { b[CENTRAL] = 'X'; }, "bad central directory"},
      {"data past the directory", [](std::string& b) { set32(b, CENTRAL + 20, 500); },
       "entries overlap or run past the central directory"},
      {"sizes disagree", [](std::string& b) { set32(b, CENTRAL + 24, 4); },
       "is damaged (its sizes disagree)"},
      {"split archive", [](std::string& b) { set16(b, END + 4, 1); }, "split over several files"},
  };
  for (const Damage& damage : cases) {
    SCOPED_TRACE(damage.what);
    std::string bytes = single_entry_archive();
    damage.change(bytes);
    auto archive = ZipArchive::open(shared(bytes));
    std::string text;
    // Some damage shows when the directory is parsed and some only when the entry is read. Either
    // point is accepted, as long as the expected text appears.
    if (!archive) {
      text = message_of(archive.error());
    } else {
      auto data = archive->read("a.txt");
      ASSERT_FALSE(data);
      text = message_of(data.error());
    }
    EXPECT_NE(text.find(damage.error), std::string::npos) << text;
  }
}

TEST(ZipReader, OverlappingEntriesAreRefused) {
  // A second central record pointing at the same local header multiplies one entry's data.
  std::string bytes = single_entry_archive();
  std::string central = bytes.substr(CENTRAL, END - CENTRAL);
  bytes.insert(END, central);
  // The 51 inserted bytes move the end record from 91 to 142. Its two entry counts and its
  // directory size, now 102, are updated to match, so that the overlap is what remains to be
  // found. The directory still starts at 40.
  set16(bytes, END + central.size() + 8, 2);
  set16(bytes, END + central.size() + 10, 2);
  set32(bytes, END + central.size() + 12, static_cast<std::uint32_t>(2 * central.size()));
  auto archive = ZipArchive::open(shared(bytes));
  ASSERT_FALSE(archive);
  EXPECT_NE(message_of(archive.error()).find("overlap"), std::string::npos);
}

TEST(ZipReader, ZipBombsStopAtTheCapWhileInflating) {
  const std::string zeros(32u << 20, '\0');
  ZipWriter writer = ZipWriter::in_memory();
  ASSERT_TRUE(writer.add("bomb.bin", zeros, {.level = 9}));
  ASSERT_TRUE(writer.finish());
  std::string bytes = writer.take_bytes();
  ASSERT_LT(bytes.size(), 64u << 10);
  // A cap equal to the entry's real size is enough; the limit is inclusive.
  ASSERT_TRUE(ZipArchive::open(shared(bytes))->read("bomb.bin", 32u << 20));

  // Here the header tells the truth, 32 MiB, and the cap is smaller than that.
  auto honest = ZipArchive::open(shared(bytes))->read("bomb.bin", 1u << 20);
  ASSERT_FALSE(honest);
  EXPECT_EQ(message_of(honest.error()),
            "The zip entry \"bomb.bin\" is larger than the 1 MiB allowed.");

  // The same entry claiming to hold 1,000 bytes: inflating stops right after them.
  const std::size_t central = bytes.rfind(std::string("PK\x01\x02", 4));
  set32(bytes, central + 24, 1000);
  auto liar = ZipArchive::open(shared(bytes));
  ASSERT_TRUE(liar);
  // Opening accepted the false size, so reading has to catch it. The cap of 1 MiB is far above
  // 1,000 bytes and is not what stops this read.
  auto data = liar->read("bomb.bin", 1u << 20);
  ASSERT_FALSE(data);
  EXPECT_EQ(message_of(data.error()),
            "The zip entry \"bomb.bin\" is damaged (it holds more data than its header says).");
}

TEST(RawDeflate, InflatesWithinItsCapAndRefusesDamage) {
  const std::string text = repeat(WORD, 1000);
  const std::string packed = deflate_raw(text);
  // The text is 58,000 bytes, so the packed form must stay below 2,900.
  EXPECT_LT(packed.size(), text.size() / 20);
  EXPECT_EQ(inflate_raw(packed, text.size()).value_or(""), text);
  // The fallback "x" tells a failure apart from a correct empty result, which a fallback of ""
  // would hide.
  EXPECT_EQ(inflate_raw(deflate_raw(""), 0).value_or("x"), "");

  // One byte under the real size is the tightest cap that must fail, next to the exact size that
  // passed above.
  auto bomb = inflate_raw(packed, text.size() - 1);
  ASSERT_FALSE(bomb);
  EXPECT_EQ(message_of(bomb.error()),
            fmt::format("The compressed data inflates to more than {} bytes.", text.size() - 1));
  auto cut = inflate_raw(std::string_view(packed).substr(0, packed.size() / 2), text.size());
  ASSERT_FALSE(cut);
  EXPECT_EQ(message_of(cut.error()), "The compressed data ends early.");
  // The low three bits of 0xFF announce a final block of type 3, which Deflate reserves, so the
  // data is invalid from its first byte.
  auto junk = inflate_raw("\xff\xff\xff\xff", 100);
  ASSERT_FALSE(junk);
  EXPECT_EQ(message_of(junk.error()), "The compressed data is damaged.");
}

TEST(ZipWriter, RefusesWhatItCannotWriteAndStaysFailed) {
  ZipWriter writer = ZipWriter::in_memory({.allow_zip64 = false});
  // 2^32 is one more than a 32-bit size field can hold. The hint alone is enough to refuse the
  // entry, before any data is written.
  auto huge = writer.begin_entry("library.sqlite", {.size_hint = std::uint64_t{1} << 32});
  ASSERT_FALSE(huge);
  EXPECT_EQ(message_of(huge.error()),
            "The file \"library.sqlite\" is 4 GiB or larger, which this zip archive can't hold.");
  EXPECT_FALSE(writer.add("later.txt", "x")) << "a failed writer stays failed";

  // Each refusal below gets its own writer, because a failed writer would refuse the next call
  // whatever its arguments.
  ZipWriter names = ZipWriter::in_memory();
  EXPECT_FALSE(names.add("", "x"));
  ZipWriter bad_utf8 = ZipWriter::in_memory();
  EXPECT_FALSE(bad_utf8.add("a\xff.txt", "x"));
  ZipWriter folder = ZipWriter::in_memory();
  EXPECT_TRUE(folder.add("empty/", ""));
  auto filled = folder.add("docs/", "x");
  ASSERT_FALSE(filled);
  EXPECT_EQ(message_of(filled.error()), "The folder entry \"docs/\" can't hold data.");
  ZipWriter open_entry = ZipWriter::in_memory();
  ASSERT_TRUE(open_entry.begin_entry("a.txt"));
  auto finished = open_entry.finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(message_of(finished.error()), "A zip entry is still open.");
}

// The one test that really crosses 4 GiB: about 6 s of Deflate over zeros, a few MiB in memory.
TEST(ZipWriter, EntriesPastFourGiBGetZip64) {
  // 4,294,979,641 bytes: 4,096 full pieces of 1 MiB and a last one of 12,345, so the size does not
  // fall on a piece boundary.
  const std::uint64_t size = (std::uint64_t{1} << 32) + 12345;
  ZipWriter writer = ZipWriter::in_memory();
  ASSERT_TRUE(writer.add("small.txt", "before"));
  // The hint announces the size before the data comes, when the writer can't yet know that the
  // entry will pass 4 GiB.
  ASSERT_TRUE(writer.begin_entry("huge.bin", {.level = 1, .size_hint = size}));
  const std::string zeros(1u << 20, '\0');
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    ASSERT_TRUE(writer.write(std::string_view(zeros).substr(0, n)));
    left -= n;
  }
  ASSERT_TRUE(writer.end_entry());
  // The small entries on either side show that the huge one leaves its neighbours readable.
  ASSERT_TRUE(writer.add("after.txt", "after"));
  ASSERT_TRUE(writer.finish());
  auto archive = ZipArchive::open(shared(writer.take_bytes()));
  ASSERT_TRUE(archive) << message_of(archive.error());
  const ZipEntry* huge = archive->find("huge.bin");
  ASSERT_NE(huge, nullptr);
  EXPECT_EQ(huge->uncompressed_size, size);
  auto stream = archive->open_entry(*huge);
  ASSERT_TRUE(stream);
  // One buffer is reused and only the byte count is kept, so the entry is never held in memory as
  // a whole.
  std::string buffer(1u << 20, '\0');
  std::uint64_t total = 0;
  for (;;) {
    auto n = stream->read(buffer);
    ASSERT_TRUE(n) << message_of(n.error());
    if (*n == 0) break;
    total += *n;
  }
  EXPECT_EQ(total, size);
  EXPECT_EQ(archive->read("after.txt").value_or(""), "after");
}

TEST(SafeEntryPath, KeepsEntriesInsideTheirFolder) {
  const std::filesystem::path top = path_from_utf8("top");
  // Backslashes count as separators, empty and "." parts vanish, and ".." is allowed while it
  // stays below the top folder, so "a/../b" becomes "top/b".
  const std::vector<std::pair<std::string, std::string>> accepted = {
      {"a.txt", "top/a.txt"},
      {"assets/img/x.png", "top/assets/img/x.png"},
      {"assets\\img\\x.png", "top/assets/img/x.png"},
      {"folder/", "top/folder"},
      {"a/./b//c", "top/a/b/c"},
      {"a/../b", "top/b"},
      {"ψαλμός.txt", "top/ψαλμός.txt"},
      {".hidden", "top/.hidden"},
  };
  for (const auto& [name, expected] : accepted) {
    auto path = safe_entry_path(top, name);
    ASSERT_TRUE(path) << name << ": " << message_of(path.error());
    EXPECT_EQ(*path, path_from_utf8(expected)) << name;
  }
  // These are absolute paths, climbs out of the folder, drive letters and other colons, control
  // characters, Windows device names even with an extension or in a subfolder, trailing dots or
  // spaces, and names that resolve to the top folder itself. They are refused on each platform.
  // The NUL case passes its length of 3, as it would otherwise end after "a".
  const std::vector<std::string> refused = {
      "",         "/",     "/etc/passwd", "\\windows\\x", "../x", "a/../../x", "..\\x",
      "C:/x",     "C:x",   "a/b:stream",  {"a\0b", 3},    "CON",  "aux.txt",   "dir/nul",
      "com1.log", "name.", "name ",       "tab\there",    ".",    "a/..",
  };
  for (const std::string& name : refused) {
    EXPECT_FALSE(safe_entry_path(top, name)) << name;
  }
  EXPECT_TRUE(safe_entry_path(top, "console.txt")) << "only exact device names are refused";
  EXPECT_EQ(message_of(safe_entry_path(top, "../x").error()),
            "The archive entry \"../x\" leads out of its folder.");
}

}  // namespace
}  // namespace corvanel
