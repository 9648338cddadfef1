// A viewer test over the installed list display style.
#pragma once

#include <gtest/gtest.h>

#include "client/kd/ui/StyleBox.h"
#include "tests/kd/grid/model/viewer_support.h"

namespace grid_test {

class DisplayStyleTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    CStyleBox::set_folder(QUARNEL_SOURCE_DATA_DIR);
    style.reset(CStyleBox::get_style("disp-default", kStyleListDisplay));
    ASSERT_TRUE(style);
  }
  StylePtr style;
};

}  // namespace grid_test
