# design_system: the design's tokens, colours, type scale, style packages and
# their resolver, which core code uses too
target_sources(app_core PRIVATE
  theme/design_style/nolk_colors.cpp
  theme/design_style/nolk_colors.h
  theme/design_style/nolk_design_style_catalog.cpp
  theme/design_style/nolk_design_style_catalog.h
  theme/design_style/nolk_design_style_grammar.cpp
  theme/design_style/nolk_design_style_grammar.h
  theme/design_style/nolk_design_style_package.cpp
  theme/design_style/nolk_design_style_package.h
  theme/design_style/nolk_effects.cpp
  theme/design_style/nolk_effects.h
  theme/design_style/nolk_font_fallbacks.h
  theme/design_style/nolk_foundation.cpp
  theme/design_style/nolk_foundation.h
  theme/design_style/nolk_style_resolver.cpp
  theme/design_style/nolk_style_resolver.h
  theme/design_style/nolk_theme_style.cpp
  theme/design_style/nolk_theme_style.h
  theme/design_style/nolk_theme_types.h
  theme/design_style/nolk_type_scale.cpp
  theme/design_style/nolk_type_scale.h
)
target_link_libraries(app_core PRIVATE Qt6::Concurrent)

# the appearance, the theme over widgets, the core controls, dialogs and popovers
target_sources(App PRIVATE
  theme/appearance_controller_provider.cpp
  theme/appearance_controller_provider.h
  theme/nolk_appearance_controller.cpp
  theme/nolk_appearance_controller.h
  theme/nolk_shadow_painter.cpp
  theme/nolk_shadow_painter.h
  theme/nolk_theme.cpp
  theme/nolk_theme.h
  theme/nolk_theme_context.cpp
  theme/nolk_theme_context.h
  theme/nolk_theme_transition.cpp
  theme/nolk_theme_transition.h
  widgets/base/overlays/nolk_anchored_popover.cpp
  widgets/base/overlays/nolk_anchored_popover.h
  widgets/base/nolk_button.cpp
  widgets/base/nolk_button.h
  widgets/base/nolk_checkbox.cpp
  widgets/base/nolk_checkbox.h
  widgets/base/nolk_chip.cpp
  widgets/base/nolk_chip.h
  widgets/base/overlays/nolk_desktop_dialog.cpp
  widgets/base/overlays/nolk_desktop_dialog.h
  widgets/base/overlays/nolk_dialogs.cpp
  widgets/base/overlays/nolk_dialogs.h
  widgets/base/nolk_icon.cpp
  widgets/base/nolk_icon.h
  widgets/base/overlays/nolk_main_navigation_popup.cpp
  widgets/base/overlays/nolk_main_navigation_popup.h
  widgets/base/overlays/nolk_popover.cpp
  widgets/base/overlays/nolk_popover.h
  widgets/base/nolk_pressable.cpp
  widgets/base/nolk_pressable.h
  widgets/base/nolk_segmented_control.cpp
  widgets/base/nolk_segmented_control.h
  widgets/base/nolk_selectable_text.cpp
  widgets/base/nolk_selectable_text.h
  widgets/base/nolk_semantics.cpp
  widgets/base/nolk_semantics.h
  widgets/base/painted_item_accessible.h
  widgets/base/nolk_otp_field.cpp
  widgets/base/nolk_otp_field.h
  widgets/base/nolk_single_select_list.cpp
  widgets/base/nolk_single_select_list.h
  widgets/base/overlays/nolk_snack_bar.cpp
  widgets/base/overlays/nolk_snack_bar.h
  widgets/base/nolk_status.cpp
  widgets/base/nolk_status.h
  widgets/base/nolk_surface.cpp
  widgets/base/nolk_surface.h
  widgets/base/nolk_switch.cpp
  widgets/base/nolk_switch.h
  widgets/base/nolk_widget_metrics.h
  widgets/base/nolk_text.cpp
  widgets/base/nolk_text.h
  widgets/base/nolk_text_field.cpp
  widgets/base/nolk_text_field.h
  widgets/base/nolk_text_style_painter.cpp
  widgets/base/nolk_text_style_painter.h
  widgets/base/overlays/nolk_toast.cpp
  widgets/base/overlays/nolk_toast.h
  # composite pieces: identity rows, sheets, the link share dialog, the connectivity overlay
  widgets/composite/nolk_connectivity_overlay.cpp
  widgets/composite/nolk_connectivity_overlay.h
  widgets/composite/nolk_identity.cpp
  widgets/composite/nolk_identity.h
  widgets/composite/nolk_link_share_dialog.cpp
  widgets/composite/nolk_link_share_dialog.h
  widgets/composite/nolk_share_sheet.cpp
  widgets/composite/nolk_share_sheet.h
  widgets/composite/nolk_voice_recording_sheet.cpp
  widgets/composite/nolk_voice_recording_sheet.h
  # pictures: network and media images, the preview, window backgrounds
  widgets/media/nolk_image_preview.cpp
  widgets/media/nolk_image_preview.h
  widgets/media/nolk_network_image.cpp
  widgets/media/nolk_network_image.h
  widgets/media/nolk_style_media.cpp
  widgets/media/nolk_style_media.h
)
target_link_libraries(App PRIVATE Qt6::Concurrent)

# The media keys and the capped, off-thread picture loading of the views.
target_sources(app_core PRIVATE
  services/media/media_image_loader.cpp
  services/media/media_image_loader.h
  services/media/media_url_cache_keys.cpp
  services/media/media_url_cache_keys.h
)
target_link_libraries(app_core PRIVATE Qt6::Concurrent)

# The design-style packages, which the catalogue reads, under :/assets/.
# Resources are stored uncompressed: a read maps their bytes in place, with
# no decompressor and no copy on the heap at start.
qt_add_resources(app_core nolk_design_styles
  PREFIX /assets
  BASE assets
  OPTIONS --no-compress
  FILES
    assets/design_styles/classic.json
    assets/design_styles/dawn.json
    assets/design_styles/glass-morphism.json
    assets/design_styles/gold.json
    assets/design_styles/golden-liquid-glass.json
    assets/design_styles/ink.json
    assets/design_styles/material3.json
    assets/design_styles/ostrel.json
    assets/design_styles/paper.json
    assets/design_styles/rimbask.json
)

# The icon set, under :/assets/icons/nolk/<name>: the files sit in folders by feature, while an icon's
# resource path stays its name alone, which is how the code asks for it.
set(nolk_icon_files
    assets/icons/nolk/media/album.svg
    assets/icons/nolk/apple.svg
    assets/icons/nolk/back.svg
    assets/icons/nolk/bell.svg
    assets/icons/nolk/book.svg
    assets/icons/nolk/brand/brand-alipay.svg
    assets/icons/nolk/brand/brand-caldav.svg
    assets/icons/nolk/brand/brand-dingtalk.svg
    assets/icons/nolk/brand/brand-dropbox.svg
    assets/icons/nolk/brand/brand-exchange.svg
    assets/icons/nolk/brand/brand-feishu.svg
    assets/icons/nolk/brand/brand-figma.svg
    assets/icons/nolk/brand/brand-github.svg
    assets/icons/nolk/brand/brand-gmail.svg
    assets/icons/nolk/brand/brand-google-calendar.svg
    assets/icons/nolk/brand/brand-google-contacts.svg
    assets/icons/nolk/brand/brand-google-docs.svg
    assets/icons/nolk/brand/brand-google-drive.svg
    assets/icons/nolk/brand/brand-google-forms.svg
    assets/icons/nolk/brand/brand-google-sheets.svg
    assets/icons/nolk/brand/brand-google-slides.svg
    assets/icons/nolk/brand/brand-google.svg
    assets/icons/nolk/brand/brand-icloud-calendar.svg
    assets/icons/nolk/brand/brand-jira.svg
    assets/icons/nolk/brand/brand-notion.svg
    assets/icons/nolk/brand/brand-outlook.svg
    assets/icons/nolk/brand/brand-salesforce.svg
    assets/icons/nolk/brand/brand-slack.svg
    assets/icons/nolk/brand/brand-teams.svg
    assets/icons/nolk/brand/brand-wechat.svg
    assets/icons/nolk/brand/brand-wecom.svg
    assets/icons/nolk/brand/brand-zoom.svg
    assets/icons/nolk/calendar.svg
    assets/icons/nolk/media/camera.svg
    assets/icons/nolk/chat/chat-bubble.svg
    assets/icons/nolk/check.svg
    assets/icons/nolk/chevron-down.svg
    assets/icons/nolk/chevron-right.svg
    assets/icons/nolk/editor/clear-contents.svg
    assets/icons/nolk/close.svg
    assets/icons/nolk/cloud.svg
    assets/icons/nolk/chat/connector-plug.svg
    assets/icons/nolk/chat/connector.svg
    assets/icons/nolk/chat/copy.svg
    assets/icons/nolk/chat/extension.svg
    assets/icons/nolk/credit-card.svg
    assets/icons/nolk/chat/custom-terms.svg
    assets/icons/nolk/media/device-earbuds.svg
    assets/icons/nolk/media/device-recorder.svg
    assets/icons/nolk/doc.svg
    assets/icons/nolk/download.svg
    assets/icons/nolk/editor/editor-bullet-list.svg
    assets/icons/nolk/editor/editor-indent.svg
    assets/icons/nolk/editor/editor-ordered-list.svg
    assets/icons/nolk/editor/editor-outdent.svg
    assets/icons/nolk/editor/editor-redo.svg
    assets/icons/nolk/editor/editor-undo.svg
    assets/icons/nolk/ellipsis.svg
    assets/icons/nolk/chat/feedback-check.svg
    assets/icons/nolk/chat/filetype-file.svg
    assets/icons/nolk/chat/filetype-other.svg
    assets/icons/nolk/chat/filetype-recording.svg
    assets/icons/nolk/filter.svg
    assets/icons/nolk/flag.svg
    assets/icons/nolk/folder.svg
    assets/icons/nolk/media/forward-15.svg
    assets/icons/nolk/globe.svg
    assets/icons/nolk/editor/icon-swap-vert.svg
    assets/icons/nolk/info.svg
    assets/icons/nolk/chat/link-broken.svg
    assets/icons/nolk/editor/list-checks.svg
    assets/icons/nolk/lock.svg
    assets/icons/nolk/mail-envelope.svg
    assets/icons/nolk/chat/memory-clock.svg
    assets/icons/nolk/media/mic.svg
    assets/icons/nolk/chat/model-grid.svg
    assets/icons/nolk/nav-calendar.svg
    assets/icons/nolk/nav-focus.svg
    assets/icons/nolk/media/nav-waveform.svg
    assets/icons/nolk/nolk-logo-default.svg
    assets/icons/nolk/chat/paperclip.svg
    assets/icons/nolk/media/pause.svg
    assets/icons/nolk/pencil.svg
    assets/icons/nolk/person.svg
    assets/icons/nolk/media/play-solid.svg
    assets/icons/nolk/media/play.svg
    assets/icons/nolk/plus.svg
    assets/icons/nolk/points.svg
    assets/icons/nolk/media/recording-device.svg
    assets/icons/nolk/refresh.svg
    assets/icons/nolk/media/rewind-15.svg
    assets/icons/nolk/search.svg
    assets/icons/nolk/chat/send-down.svg
    assets/icons/nolk/chat/send-left.svg
    assets/icons/nolk/chat/send-right.svg
    assets/icons/nolk/chat/send-up.svg
    assets/icons/nolk/chat/share.svg
    assets/icons/nolk/shield.svg
    assets/icons/nolk/sidebar-collapse.svg
    assets/icons/nolk/sign-out.svg
    assets/icons/nolk/chat/skills-star.svg
    assets/icons/nolk/sliders.svg
    assets/icons/nolk/chat/source-knowledge.svg
    assets/icons/nolk/chat/sparkles.svg
    assets/icons/nolk/media/speak-mute.svg
    assets/icons/nolk/media/speak.svg
    assets/icons/nolk/media/stop.svg
    assets/icons/nolk/sun.svg
    assets/icons/nolk/media/swap-lang.svg
    assets/icons/nolk/editor/table-header-column.svg
    assets/icons/nolk/editor/table-header-row.svg
    assets/icons/nolk/chat/terminology.svg
    assets/icons/nolk/chat/thumb-down-filled.svg
    assets/icons/nolk/chat/thumb-down.svg
    assets/icons/nolk/chat/thumb-up-filled.svg
    assets/icons/nolk/chat/thumb-up.svg
    assets/icons/nolk/trash.svg
    assets/icons/nolk/media/tts-playing.svg
    assets/icons/nolk/upgrade-available.svg
    assets/icons/nolk/media/video-meet.svg
    assets/icons/nolk/warning.svg
    assets/icons/nolk/wifi-off.svg
)
foreach(icon IN LISTS nolk_icon_files)
  get_filename_component(icon_name "${icon}" NAME)
  set_source_files_properties("${icon}" PROPERTIES QT_RESOURCE_ALIAS "icons/nolk/${icon_name}")
endforeach()
qt_add_resources(App nolk_design_assets PREFIX /assets OPTIONS --no-compress FILES ${nolk_icon_files})
