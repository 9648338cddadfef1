// A grid window over a small list, shown offscreen, for the tests that work
// it with QTest events. A test fills the list, may adjust the document and
// the window before the grid takes its table, and picks the window's size.
#pragma once

#include <QApplication>
#include <QSize>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/base/StyleKeys.h"
#include "client/kd/grid/GridWidget.h"
#include "client/kd/grid/model/KDGrid.h"
#include "core/ErrorContext.h"
#include "core/tls.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/engine_services.h"
#include "tests/support/grid_harness.h"

namespace grid_test {

class GridWindowTest : public ::testing::Test,
                       protected test_support::DocOverList<FakeGridDoc> {
 protected:
  struct Shape {
    std::function<void(KList&)> fill;                 // columns and rows
    QSize size{500, 300};
    GridWidget::GridFactory make;                     // a plain grid when empty
    std::function<void()> before_table;               // after the window is made
  };

  // Call from SetUp under ASSERT_NO_FATAL_FAILURE.
  void Open(const Shape& shape) {
    ASSERT_TRUE(test_support::ReadyForGrids());
    CStyleBox::set_folder(QUARNEL_SOURCE_DATA_DIR);
    shape.fill(NewList());
    MakeDoc();
    widget = std::make_unique<GridWidget>(*doc, nullptr, shape.make);
    if (shape.before_table) shape.before_table();
    widget->grid().SetTable(set.get());
    widget->grid().BuildDefaultVields();
    widget->grid().RefreshLines(0);
    widget->resize(shape.size);
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    QApplication::processEvents();
  }
  void TearDown() override {
    widget.reset();
    Reset();
    clear_errors();
  }
  // Transitions without animation.
  void NoAnimation() {
    widget->style().set_int(sk::AnimDelay, 0);
    widget->ApplyStyle();
  }
  QWidget* port() { return widget->viewport(); }

  test_support::ScopedEngineServices services;
  std::unique_ptr<GridWidget> widget;
};

}  // namespace grid_test
