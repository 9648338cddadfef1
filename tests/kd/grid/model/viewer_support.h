// Helpers of the viewer tests: definitions from XML text, and viewers made
// from them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/ccore/VSpec.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"
#include "core/tls.h"

namespace grid_test {

// A "viewer" element read from text, and its VSpec.
struct Definition {
  explicit Definition(const std::string& xml) {
    root = read_element_tree(eg_viewer, xml);
    if (root && root->child(0)) spec = std::make_unique<VSpec>(*root->child(0));
  }
  // A saved element (SaveDefinition's) as a definition.
  explicit Definition(std::unique_ptr<ElementTree> element)
      : root(std::move(element)) {
    if (root) spec = std::make_unique<VSpec>(*root);
  }
  std::unique_ptr<ElementTree> root;
  std::unique_ptr<VSpec> spec;
};

inline std::unique_ptr<CKDTValViewer> MakeViewer(const std::string& xml) {
  Definition d(xml);
  EXPECT_TRUE(d.spec) << xml;
  return d.spec ? CreateViewer(d.spec.get()) : nullptr;
}

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
    clear_errors();
  }
  void TearDown() override { clear_errors(); }
};

}  // namespace grid_test
