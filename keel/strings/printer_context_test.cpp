/*
 * Prints small arrays and compares the whole text, line breaks and indents included. The element
 * printers here write only their own element, while PrintArray adds the header, the lines and the
 * indices around it. PrintShape calls PrintArray in turn, which shows that the level carried by
 * the shared context is enough to place nested arrays.
 */
#include "keel/strings/printer_context.h"

#include <gtest/gtest.h>

#include <string>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

std::u16string Text(const PrinterContext& context) { return context.Text().Chars(); }

// An element whose printed field is not its only one, so the stride is what finds the next.
struct Point {
  int32 x;
  int32 y;
  int64 unprinted;
};

// userData 1 prints in hexadecimal.
void PrintPoint(const void* element, const ElementDescription&, uint64 userData,
                PrinterContext& context) {
  const auto& point = *static_cast<const Point*>(element);
  context.Print(userData == 1 ? u"(%x, %x)" : u"(%d, %d)", point.x, point.y);
}

// The stride is the full size of Point, unprinted field included; a stride that covered only x and
// y would make the second element start inside the first.
constexpr ElementDescription kPointDescription{u"Point", sizeof(Point), &PrintPoint};

// Elements that lie beside the word that refers to them, as in a loaded image.
struct PointImage {
  SelfRelativeStorage base;
  Point points[3] = {{1, 2, -1}, {10, 20, -1}, {255, 16, -1}};
};

TEST(PrintArrayTest, PrintsAHeaderAndEachElementOneLevelDeeper) {
  struct Case {
    bool selfRelative;
    int32 count;
    uint64 userData;
    const char16* expected;
  };
  // With userData 1 the same points read in hexadecimal: 10 is a, 20 is 14, 255 is ff and 16 is
  // 10. The count decides how much is printed, not the block, so a count of 1 shows one of the
  // three points, and a count of 0 leaves the header with no line break after it.
  const Case cases[] = {
      {true, 3, 0, u"Point[3]\n  [0]: (1, 2)\n  [1]: (10, 20)\n  [2]: (255, 16)"},
      {false, 3, 0, u"Point[3]\n  [0]: (1, 2)\n  [1]: (10, 20)\n  [2]: (255, 16)"},
      {true, 3, 1, u"Point[3]\n  [0]: (1, 2)\n  [1]: (a, 14)\n  [2]: (ff, 10)"},
      {true, 1, 0, u"Point[1]\n  [0]: (1, 2)"},
      {false, 0, 0, u"Point[0]"},
  };
  for (const Case& c : cases) {
    PointImage image;
    if (c.selfRelative) {
      image.base.SetSelfRelative(image.points);
    } else {
      image.base.Resize(0, 3, sizeof(Point), 0);
      // The same points go into the block that Resize made, so both kinds of storage must print
      // the same text.
      for (int i = 0; i < 3; ++i) static_cast<Point*>(image.base.Data())[i] = image.points[i];
    }
    PrinterContext context;
    PrintArray(image.base, kPointDescription, c.count, c.userData, context);
    EXPECT_EQ(Text(context), c.expected) << c.selfRelative << " " << c.count;
    // Each Indent must have been matched by an Unindent.
    EXPECT_EQ(context.IndentLevel(), 0);
  }
}

// A shape holds an array of its own points, printed one level below the shape's line.
struct Shape {
  // Both shapes in the test below point to one outline and differ in how many of its points they
  // print.
  const char16* name;
  PointImage* outline;
  int32 pointCount;
};

void PrintShape(const void* element, const ElementDescription&, uint64 userData,
                PrinterContext& context) {
  const auto& shape = *static_cast<const Shape*>(element);
  context.Print(u"%s ", shape.name);
  // The context already stands at the level of the shape's own line, so the points land one level
  // below it without any indent here.
  PrintArray(shape.outline->base, kPointDescription, shape.pointCount, userData, context);
}

TEST(PrintArrayTest, AnElementPrinterNestsArraysOneLevelDeeperEach) {
  PointImage outline;
  outline.base.SetSelfRelative(outline.points);
  const Shape shapes[2] = {{u"dot", &outline, 1}, {u"wedge", &outline, 2}};
  SelfRelativeStorage base;
  base.SetSelfRelative(shapes);
  PrinterContext context;
  context.Print(u"scene:");
  // Indenting before the new line puts the header at level 1, two spaces in. The shapes then stand
  // at level 2 and their points at level 3, six spaces in.
  context.Indent();
  context.NewLine();
  PrintArray(base, ElementDescription{u"Shape", sizeof(Shape), &PrintShape}, 2, 0, context);
  context.Unindent();
  EXPECT_EQ(Text(context),
            u"scene:\n"
            u"  Shape[2]\n"
            u"    [0]: dot Point[1]\n"
            u"      [0]: (1, 2)\n"
            u"    [1]: wedge Point[2]\n"
            u"      [0]: (1, 2)\n"
            u"      [1]: (10, 20)");
}

TEST(PrintArrayTest, BadArgumentsAreCheckedErrors) {
  // Failed checks throw while this object lives, so one test can go through several of them.
  ScopedCheckThrows checks;
  PointImage image;
  PrinterContext context;
  // No block to print from.
  EXPECT_THROW(PrintArray(image.base, kPointDescription, 1, 0, context), CheckFailedError);
  // From here on there is a block, so the next two failures come from the count and the missing
  // printer.
  image.base.SetSelfRelative(image.points);
  EXPECT_THROW(PrintArray(image.base, kPointDescription, -1, 0, context), CheckFailedError);
  EXPECT_THROW(PrintArray(image.base, ElementDescription{u"Point", sizeof(Point), nullptr}, 1, 0,
                          context),
               CheckFailedError);
  EXPECT_THROW(context.Unindent(), CheckFailedError);
  // PrintArray checks its arguments before it prints the header, so failed calls leave no partial
  // text.
  EXPECT_EQ(Text(context), u"");
}

}  // namespace
}  // namespace keel
