// The paint state's revision stripes, focus flag and wheel.
#include "client/kd/grid/model/GridPaintState.h"

#include <cstdlib>

#include "client/ccore/UpdateInfo.h"
#include "client/kd/base/StyleKeys.h"
#include "client/kd/grid/model/GridDoc.h"

int GridPaintState::RevisionColorKey(int revision) {
  if (revision <= 0) return 0;
  if (revision != m_revision) {
    // The revision is stored and the key zeroed before the lookup, so a revision the document
    // knows nothing of is remembered as having no stripe. Only one revision is kept: cells that
    // alternate between two ask the document at every change.
    m_revision = revision;
    m_revision_key = 0;
    TUpdateInfo info;
    if (m_doc.GetRevisionInfo(revision, info)) {
      if (info.own || info.acknowledged) {
        // Ours or seen: marked only while the server has not made it final.
        if (m_doc.IsPosted() && !info.update_permanent)
          m_revision_key = sk::UnpostedBgColor;
      } else {
        m_revision_key = sk::NewBgColor;
      }
    }
  }
  return m_revision_key;
}

bool GridPaintState::GetRevisionColor(int row, int field, int& color_key) {
  const int key = RevisionColorKey(m_doc.GetCellRevision(row, field));
  if (key == 0) return false;
  color_key = key;
  return true;
}

bool GridPaintState::SetActive(bool active) {
  if (active == m_active) return false;
  m_active = active;
  return true;
}

// Small movements add up across calls. With deltas of 80 and 80 the first call answers 0; the
// second has 160, answers -3 and forgets the remaining 40.
int GridPaintState::TakeWheelLines(int delta) {
  m_wheel += delta;
  if (std::abs(m_wheel) < 120) return 0;
  const int lines = -3 * (m_wheel / 120);
  m_wheel = 0;
  return lines;
}
