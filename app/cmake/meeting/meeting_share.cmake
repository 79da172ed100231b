# meeting detail sharing: the share link's modules and dialog model, the copy
# texts and the mind-map clean-up, the mail link, the copy and export chooser
# and the download of an export
target_sources(app_core PRIVATE
  services/analytics/share_link_handoff.h
  services/analytics/share_link_handoff.cpp
  models/meeting/meeting_share_module.h
  models/meeting/meeting_share_module.cpp
  services/meeting/detail/meeting_clipboard_markdown.h
  services/meeting/detail/meeting_clipboard_markdown.cpp
  services/meeting/detail/meeting_detail_sharing.h
  services/meeting/detail/meeting_detail_sharing.cpp
  providers/meeting/meeting_share_dialog_model.h
  providers/meeting/meeting_share_dialog_model.cpp
  providers/meeting/meeting_copy_content_model.h
  providers/meeting/meeting_copy_content_model.cpp
  providers/meeting/meeting_detail_page_share.cpp
)
target_sources(App PRIVATE
  pages/meeting/detail/widgets/meeting_share_dialog.h
  pages/meeting/detail/widgets/meeting_share_dialog.cpp
  pages/meeting/detail/widgets/meeting_copy_content_dialog.h
  pages/meeting/detail/widgets/meeting_copy_content_dialog.cpp
)
