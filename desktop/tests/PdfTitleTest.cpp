#include "print/PdfTitle.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// A one-page PDF as a printer writes it: objects, a cross-reference table with true offsets, and
// a trailer that names an information dictionary.
std::string smallPdf(const std::string& info) {
  std::string pdf = "%PDF-1.4\n";
  std::string xref = "xref\n0 5\n0000000000 65535 f \n";
  auto object = [&](int n, const std::string& body) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
    xref += entry;
    pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  object(4, info);
  const std::size_t start = pdf.size();
  pdf += xref + "trailer\n<< /Size 5 /Root 1 0 R /Info 4 0 R /ID [<AB12> <AB12>] >>\nstartxref\n" +
         std::to_string(start) + "\n%%EOF\n";
  return pdf;
}

TEST(PdfTitle, TitlesAreUtf16HexWithByteOrderMark) {
  struct Case {
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {"Blues - Band", "<FEFF0042006C0075006500730020002D002000420061006E0064>"},
      {"", "<FEFF>"},
      {"\xC3\xA9t\xC3\xA9", "<FEFF00E9007400E9>"},          // été
      {"\xF0\x9D\x84\x9E", "<FEFFD834DD1E>"},                 // a clef beyond the basic plane
      {"a\xFF" "b", "<FEFF0061FFFD0062>"},                    // a broken byte
      {"(x)\\", "<FEFF002800780029005C>"},                    // no escapes needed in hex
  };
  for (const Case& c : cases) EXPECT_EQ(velmor::pdf_text_string(c.title), c.text) << c.title;
}

TEST(PdfTitle, AnUpdateAddsTheTitleAndKeepsTheRest) {
  const std::string original = smallPdf("<< /Producer (Skia/PDF m102) /Title (old) /CreationDate (D:2026) >>");
  const auto updated = velmor::pdf_with_title(original, "Blues");
  ASSERT_TRUE(updated);
  // The printer's bytes stay; the update follows them.
  EXPECT_EQ(updated->substr(0, original.size()), original);
  const std::string added = updated->substr(original.size());
  EXPECT_NE(added.find("5 0 obj\n<< /Producer (Skia/PDF m102)  /CreationDate (D:2026)  /Title <FEFF0042006C007500650073> >>"),
            std::string::npos)
      << added;
  EXPECT_NE(added.find("/Size 6 /Root 1 0 R /Info 5 0 R /Prev "), std::string::npos) << added;
  EXPECT_NE(added.find("/ID [<AB12> <AB12>]"), std::string::npos) << added;

  // The new cross-reference entry points at the new object, and startxref at the new section.
  const std::size_t object = updated->find("5 0 obj", original.size());
  char entry[32];
  std::snprintf(entry, sizeof entry, "5 1\n%010zu 00000 n \n", object);
  EXPECT_NE(added.find(entry), std::string::npos) << added;
  const std::size_t xref = updated->find("xref", original.size());
  EXPECT_NE(added.find("startxref\n" + std::to_string(xref) + "\n%%EOF\n"), std::string::npos);

  // A second update chains onto the first.
  const auto again = velmor::pdf_with_title(*updated, "Again");
  ASSERT_TRUE(again);
  EXPECT_NE(again->find("/Size 7 /Root 1 0 R /Info 6 0 R /Prev " + std::to_string(xref)), std::string::npos);
  EXPECT_EQ(again->find("/Title <FEFF0042006C007500650073>", updated->size()), std::string::npos) << "the old title goes";
}

TEST(PdfTitle, FilesWithoutAClassicTrailerAreLeftAlone) {
  const std::string cases[] = {
      "",
      "%PDF-1.5\n1 0 obj\n<< /Type /XRef >>\nstream\nendstream\nendobj\nstartxref\n9\n%%EOF\n",
      "%PDF-1.4\ntrailer\n<< /Root 1 0 R >>\nstartxref\n9\n%%EOF\n",  // no size
      smallPdf("<< >>").substr(0, 200),                                   // cut short
  };
  for (const std::string& pdf : cases) EXPECT_FALSE(velmor::pdf_with_title(pdf, "x")) << pdf;
}

}  // namespace
