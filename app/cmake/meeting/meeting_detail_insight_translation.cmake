# meeting detail: the translation of a finished meeting (its controller and the
# page's binding), the insight tab and the identity dialog
target_sources(app_core PRIVATE
  services/meeting/detail/meeting_detail_translation_controller.h
  services/meeting/detail/meeting_detail_translation_controller.cpp
  providers/meeting/meeting_detail_translation_binding.h
  providers/meeting/meeting_detail_translation_binding.cpp
)
target_sources(App PRIVATE
  pages/meeting/detail/widgets/nolk_translation_turn.h
  pages/meeting/detail/widgets/nolk_translation_turn.cpp
  pages/meeting/detail/widgets/meeting_detail_translation_tab.h
  pages/meeting/detail/widgets/meeting_detail_translation_tab.cpp
  pages/meeting/detail/widgets/meeting_detail_insight_tab.h
  pages/meeting/detail/widgets/meeting_detail_insight_tab.cpp
  pages/meeting/detail/widgets/meeting_insight_identity_dialog.h
  pages/meeting/detail/widgets/meeting_insight_identity_dialog.cpp
)
