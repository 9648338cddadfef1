// The key indices of the style tables by their names, for code that reads
// style values without Qt (the grid's core) as well as for the styles
// themselves (StyleBox.h).
#ifndef QUARNEL_CLIENT_KD_UI_STYLEKEYS_H_
#define QUARNEL_CLIENT_KD_UI_STYLEKEYS_H_

// Key indices, by the names of the tables.
namespace sk {
enum : int {
  // base table
  ListFont = 0, NewFont = 1, StrikeFont = 2, HeaderFont = 3,
  HeaderFontEmph = 4, ClusterFont = 5, SeqFont = 6, ListBgColor = 7,
  FakeBgColor = 8, NewBgColor = 9, UnpostedBgColor = 10, ValColor = 11,
  OosColor = 12, NonconColor = 13, RawColor = 14, StruckColor = 15,
  ClusterTextColor = 16, HeaderTextColor = 17, HeaderHiTextColor = 18,
  ClusterFill = 19, HeaderFill = 20, RowPen = 21, ExtraPen = 22,
  FakePen = 23, ClusterPen = 24, ColPen = 25, SeqPen = 26, HeaderPen = 27,
  DeletedPen = 28, ValMargins = 29, ClusterMargins = 30, HeaderHeight = 31,
  DblLineWidth = 32, StrikeMargin = 33, MinWidth = 34, QuarterClusterFmt = 36,
  MonthClusterFmt = 37, WeekClusterFmt = 38,
  // display table
  SelectedValColor = 40, NoFocusSelValColor = 41, SelectedBgColor = 42,
  NoFocusSelBgColor = 43, EditorTextColor = 44, EditorBgColor = 45,
  ClusterSelFill = 46, HeaderHiFill = 47, HeaderSelFill = 48, SizingPen = 49,
  LiveWidth = 50, HorizLineFactor = 51, AnimDelay = 35,
  // print table
  PageMargins = 40, PageHeaderHeight = 41, PageHeaderGutter = 42,
  PageFooterHeight = 43, PageFooterGutter = 44, PageHeaderHTML = 45,
  PageFooterHTML = 46, FillLastPage = 47, MinExtraLines = 48,
  // tab table
  TabFont = 0, TabBgColor = 1, TabTextColor = 2, TabBorderColor = 3,
  TabBorderHeight = 4,
};
}  // namespace sk

#endif  // QUARNEL_CLIENT_KD_UI_STYLEKEYS_H_
