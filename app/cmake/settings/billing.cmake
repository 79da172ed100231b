# billing: the billing client and its models, the billing state holders and
# the formatting of prices, dates, hours and plans
target_sources(app_core PRIVATE
  services/billing/billing_models.h
  services/billing/billing_models.cpp
  services/billing/billing_repository.h
  services/billing/billing_repository.cpp
  providers/settings/billing_providers.h
  providers/settings/billing_providers.cpp
  services/billing/billing_formatters.h
  services/billing/billing_formatters.cpp
  services/billing/plan_cta.h
  services/billing/plan_cta.cpp
  services/billing/billing_record_texts.cpp
  services/billing/checkout_offers.h
  services/billing/checkout_offers.cpp
  services/billing/billing_invoice.h
  services/billing/billing_invoice.cpp
)
# the tone of a usage bar, in the design system's terms
target_sources(App PRIVATE
  widgets/business/billing_usage_tone.h
  widgets/business/billing_usage_tone.cpp
)
# the one purchase flow with its polling checkout dialog, the purchase gate,
# the plan-change confirmation and the result dialogs
target_sources(App PRIVATE
  pages/billing/subscription_payment.h
  pages/billing/subscription_payment.cpp
  pages/billing/m16_stripe_checkout_dialog.h
  pages/billing/m16_stripe_checkout_dialog.cpp
  pages/billing/m16_cannot_change_subscription_dialog.h
  pages/billing/m16_cannot_change_subscription_dialog.cpp
  pages/billing/m16_plan_change_confirm_dialog.h
  pages/billing/m16_plan_change_confirm_dialog.cpp
  pages/billing/m16_subscription_success_dialog.h
  pages/billing/m16_subscription_success_dialog.cpp
)
# the plan comparison, the first-pay cashier with its retention offer and
# the purchase entry that chooses between them
target_sources(App PRIVATE
  pages/billing/billing_dialog_parts.h
  pages/billing/billing_dialog_parts.cpp
  pages/billing/subscription_upgrade_dialog.h
  pages/billing/subscription_upgrade_dialog.cpp
  pages/billing/m16_first_pay_cashier_dialog.h
  pages/billing/m16_first_pay_cashier_dialog.cpp
)
# the recording-time and credits checkouts
target_sources(App PRIVATE
  pages/billing/m16_checkout_dialogs.h
  pages/billing/m16_checkout_dialogs.cpp
)
# the subscription panel's records: usage records, billing records with their
# filter, and the pending plans
target_sources(App PRIVATE
  pages/settings/panels/subscription/subscription_records_views.h
  pages/settings/panels/subscription/subscription_records_views.cpp
  pages/settings/panels/subscription/subscription_pending_view.h
  pages/settings/panels/subscription/subscription_pending_view.cpp
  pages/settings/panels/subscription/subscription_invoice_views.h
  pages/settings/panels/subscription/subscription_invoice_views.cpp
  pages/settings/panels/subscription/account_subscription_panel.h
  pages/settings/panels/subscription/account_subscription_panel.cpp
)
