// The toolbar's button images (16 by 15) and the application icon (32 by 32),
// as XPM text so they live in the sources.
#include "editor/resources/resources.h"

#include <QIcon>
#include <QPixmap>

namespace {

// clang-format off
const char *const cutimage[] = {
"16 15 3 1",
". c None",
"# c #000000",
"b c #000080",
"................",
"...#.......#....",
"...#.......#....",
"...#.......#....",
"...##.....##....",
"....#.....#.....",
"....##...##.....",
".....#...#......",
"......#.#.......",
".......#........",
"......#.#.......",
"..bbb#...#bbb...",
".b...b...b...b..",
".b...b...b...b..",
"..bbb.....bbb...",
};

// The first string gives width, height, number of colours and characters per pixel: here 16, 15, 3
// and 1, so 3 colour lines and 15 rows of 16 characters must follow. The array is passed on as a
// bare pointer without its length, so a row added or removed needs the header changed with it.
const char *const copyimage[] = {
"16 15 3 1",
". c None",
"# c #000000",
"w c #FFFFFF",
"#########.......",
"#wwwwwww#.......",
"#w#####w#.......",
"#wwwwwww#.......",
"#w####..........",
"#wwwww#wwwwwwww#",
"#w###w#w######w#",
"#wwwww#wwwwwwww#",
"#w###w#w######w#",
"#wwwww#wwwwwwww#",
"#######w######w#",
"......#wwwwwwww#",
"......#w######w#",
"......#wwwwwwww#",
"......##########",
};

// Five colours here, so five colour lines stand before the rows. A new colour needs its own line
// and a higher count in the header.
const char *const pasteimage[] = {
"16 15 5 1",
". c None",
"# c #000000",
"w c #FFFFFF",
"g c #808080",
"y c #C0A060",
"....######......",
".###g####g###...",
".#yy######yy#...",
".#yyyyyyyyyy#...",
".#yyyy#########.",
".#yyyy#wwwwwww#.",
".#yyyy#w#####w#.",
".#yyyy#wwwwwww#.",
".#yyyy#w#####w#.",
".#yyyy#wwwwwww#.",
".#yyyy#w#####w#.",
".#yyyy#wwwwwww#.",
".######w#####w#.",
"......#wwwwwww#.",
"......#########.",
};

// "." is transparent and lets the button's background through, while "w" paints opaque white; the
// two are not interchangeable.
const char *const aboutimage[] = {
"16 15 4 1",
". c None",
"# c #000000",
"w c #FFFFFF",
"b c #000080",
"....bbbbbbb.....",
"..bbwwwwwwwbb...",
".bwwww###wwwwb..",
".bwww##w##wwwb..",
"bwwwwwwww##wwwb.",
"bwwwwwww##wwwwb.",
"bwwwwww##wwwwwb.",
"bwwwwww##wwwwwb.",
".bwwwwwwwwwwwb..",
".bwwwww##wwwwb..",
"..bbwww##wwbb...",
"....bbbwbbb.....",
"......bwb.......",
".....bwb........",
"....bb..........",
};

// With 6 colours and 32 rows the array has 1 + 6 + 32 = 39 strings. The outer rows and columns are
// transparent, which leaves a margin around the drawing.
const char *const iconimage[] = {
"32 32 6 1",
". c None",
"# c #000000",
"w c #FFFFFF",
"g c #808080",
"b c #2050A0",
"d c #103070",
"................................",
"................................",
"...#######################......",
"...#dddbbbbbbbbbbbbbbbbbb####...",
"...#dddbbbbbbbbbbbbbbbbbb#ww#...",
"...#dddbbbbbbbbbbbbbbbbbb#ww#...",
"...#dddbbbbbbbbbbbbbbbbbb#gw#...",
"...#dddbbbbbbbbbbbbbbbbbb#ww#...",
"...#dddbbwwwbbbbbbbbbbbbb#gw#...",
"...#dddbbwwwbbbbbbbbbbbbb#ww#...",
"...#dddbbwwwbbbbbbbbbbbbb#gw#...",
"...#dddbbwwwbbbwwbbbbwwbb#ww#...",
"...#dddbbwwwbbbbwwbbwwbbb#gw#...",
"...#dddbbwwwbbbbbwwwwbbbb#ww#...",
"...#dddbbwwwbbbbbbwwbbbbb#gw#...",
"...#dddbbwwwbbbbbwwwwbbbb#ww#...",
"...#dddbbwwwbbbbwwbbwwbbb#gw#...",
"...#dddbbwwwbbbwwbbbbwwbb#ww#...",
"...#dddbbwwwbbbbbbbbbbbbb#gw#...",
"...#dddbbwwwwwwwwbbbbbbbb#ww#...",
"...#dddbbwwwwwwwwbbbbbbbb#gw#...",
"...#dddbbwwwwwwwwbbbbbbbb#ww#...",
"...#dddbbbbbbbbbbbbbbbbbb#gw#...",
"...#dddbbbbbbbbbbbbbbbbbb#ww#...",
"...#dddbbbbbbbbbbbbbbbbbb#gw#...",
"...#dddbbbbbbbbbbbbbbbbbb#ww#...",
"...#dddbbbbbbbbbbbbbbbbbb#gw#...",
"...#dddbbbbbbbbbbbbbbbbbb#ww#...",
"...#######################ww#...",
"......#######################...",
"................................",
"................................",
};
// clang-format on

}  // namespace

// Each call parses the XPM text again and returns a new pixmap. A command without an image, and
// the 0 of a separator, gives a null pixmap, which callers can test with isNull(). A command added
// to the toolbar table needs a case here as well.
QPixmap toolbarimage(int command) {
  switch (command) {
  case ID_EDIT_CUT: return QPixmap(cutimage);
  case ID_EDIT_COPY: return QPixmap(copyimage);
  case ID_EDIT_PASTE: return QPixmap(pasteimage);
  case ID_APP_ABOUT: return QPixmap(aboutimage);
  default: return QPixmap();
  }
}

// A QPixmap needs a running QGuiApplication, so the pixmap is made on call and must not become a
// static object that is built before main.
QPixmap appiconimage() { return QPixmap(iconimage); }

// The icon holds this single 32 by 32 pixmap, so smaller sizes are scaled down from it.
QIcon appicon() { return QIcon(appiconimage()); }
