// GridVield.h: a vield (view field), one column of the grid shown or
// kept hidden with the viewer that measures and draws its values, and a
// cell of the screen by line and vield.
//
// Ownership: a vield owns its viewer; the grid owns its vields.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDVIELD_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDVIELD_H_

#include <memory>
#include <vector>

class CKDTValViewer;
class ElementTree;
class GridDoc;
struct GridVieldDef;

// One view field: a column shown (or kept hidden) with its viewer.
class CKDGVield {
 public:
  // REQUIRES: viewer is not null.
  CKDGVield(int field, int type, int rule,
            std::unique_ptr<CKDTValViewer> viewer);
  virtual ~CKDGVield();
  CKDGVield(const CKDGVield&) = delete;
  CKDGVield& operator=(const CKDGVield&) = delete;

  // The modes the vield offers, in menu order.
  std::vector<int> GetClusterModes() const;
  // A mode the vield does not offer becomes the first it offers (0 for
  // the sequence column).
  void ValidateClusterMode();
  // A new type drops the viewer for the type's default.
  void SetType(int type);
  // NULL gives the default viewer of the vield's type.
  void SetViewer(std::unique_ptr<CKDTValViewer> viewer);
  CKDTValViewer& viewer() const { return *m_viewer; }
  // Trades viewers (and what they keep measured) with another vield.
  void SwapViewer(CKDGVield& other) { m_viewer.swap(other.m_viewer); }
  // The saved form; NULL when the field has no key (logged by callers).
  std::unique_ptr<ElementTree> ExportTree(const GridDoc& doc) const;
  bool MatchesTree(const GridDoc& doc, const ElementTree& tree) const;
  // The record ExportTree writes; false when the field has no key.
  bool ToDef(const GridDoc& doc, GridVieldDef& def) const;

  int rule = 1;
  int field = -1;
  int width = 0;
  int cluster_mode = 0;
  bool lock = false;
  bool marked = false;
  int type = 0;

 private:
  std::unique_ptr<CKDTValViewer> m_viewer;
};

// A cell of the screen: line and vield (-1 for none).
struct CKDGCell {
  int line = -1;
  int vield = -1;
  bool operator==(const CKDGCell&) const = default;
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDVIELD_H_
