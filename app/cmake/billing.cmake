# billing: the billing client and its models, the billing state holders and
# the formatting of prices, dates, hours and plans
target_sources(app_core PRIVATE
  services/billing/billing_models.h
  services/billing/billing_models.cpp
  services/billing/billing_repository.h
  services/billing/billing_repository.cpp
  providers/billing_providers.h
  providers/billing_providers.cpp
  services/billing/billing_formatters.h
  services/billing/billing_formatters.cpp
)
# the tone of a usage bar, in the design system's terms
target_sources(App PRIVATE
  widgets/business/billing_usage_tone.h
  widgets/business/billing_usage_tone.cpp
)
