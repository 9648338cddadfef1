#include "client/kd/docs/KDGridDialogs.h"

#include "client/kd/docs/KDColumnDlgs.h"
#include "platform/BoxStyle.h"
#include "platform/Prompter.h"

int CKDGridDialogs::RunSortDialog(SortDialogData& data) {
  CKDSortDlg dlg(m_parent);
  dlg.m_names = data.names;
  for (size_t i = 0; i < data.seq.size(); ++i)
    if (data.seq[i]) dlg.m_sequence_names.set(static_cast<int>(i));
  const int count = static_cast<int>(data.names.size());
  for (int k = 0; k < 3; ++k) {
    const bool chosen = data.keys[k] > 0 && data.keys[k] < count;
    dlg.m_keys[k].index = chosen ? data.keys[k] : -1;
    dlg.m_keys[k].direction = chosen ? data.dirs[k] : 0;
  }
  dlg.Prepare();
  PromptRequest request;
  request.id = kTemplateSort;
  request.caption = dlg.windowTitle().toStdString();
  request.style = MB_OKCANCEL;
  const int answer = prompter().box(request, [&] { return dlg.DoModal(); });
  if (answer != IDOK) return answer;
  for (int k = 0; k < 3; ++k) {
    data.keys[k] = dlg.m_keys[k].index < 0 ? 0 : dlg.m_keys[k].index;
    data.dirs[k] = dlg.m_keys[k].direction;
  }
  return answer;
}
