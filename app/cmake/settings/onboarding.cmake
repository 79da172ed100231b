# onboarding: the profile onboarding service and its models, the voiceprint
# enrolment and calendar sync the steps go through, and the gate's holders
target_sources(app_core PRIVATE
  services/onboarding/profile_onboarding_models.h
  services/onboarding/profile_onboarding_models.cpp
  services/onboarding/profile_onboarding_repository.h
  services/onboarding/profile_onboarding_repository.cpp
  services/onboarding/onboarding_calendar_sync.h
  services/onboarding/onboarding_calendar_sync.cpp
  services/onboarding/profile_review_rows.h
  services/onboarding/profile_review_rows.cpp
  providers/settings/onboarding_providers.h
  providers/settings/onboarding_providers.cpp
)
# the first-run flow page, the step frame, the voice, calendar, memory kind
# and profile steps with the review and the spoken answers, the know-you dialog
target_sources(App PRIVATE
  pages/onboarding/desktop_onboarding_layout.h
  pages/onboarding/desktop_onboarding_layout.cpp
  pages/onboarding/onboarding_step_support.h
  pages/onboarding/onboarding_step_support.cpp
  pages/onboarding/voice_onboarding_step.h
  pages/onboarding/voice_onboarding_step.cpp
  pages/onboarding/calendar_onboarding_step.h
  pages/onboarding/calendar_onboarding_step.cpp
  pages/onboarding/onboarding_flow_page.h
  pages/onboarding/onboarding_flow_page.cpp
  pages/onboarding/onboarding_voice_answer.h
  pages/onboarding/onboarding_voice_answer.cpp
  pages/onboarding/profile_onboarding_industries.h
  pages/onboarding/profile_onboarding_industries.cpp
  pages/onboarding/ai_extraction_step.h
  pages/onboarding/ai_extraction_step.cpp
  pages/onboarding/profile_onboarding_step.h
  pages/onboarding/profile_onboarding_step.cpp
  pages/onboarding/memory_onboarding_step.h
  pages/onboarding/memory_onboarding_step.cpp
  pages/onboarding/memory_know_you_dialog.h
  pages/onboarding/memory_know_you_dialog.cpp
)
