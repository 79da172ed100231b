# connectors: the models of the connector service's answers, its base URL
# rule and the OAuth flow (its client and the app-level holders are listed
# with the app state)
set(NOLK_CONNECTOR_BASE_URL_OVERRIDE "" CACHE STRING
    "Development only: an https origin the connector client uses instead of the deployment's")
target_sources(app_core PRIVATE
  services/connector/connector_models.h
  services/connector/connector_models.cpp
  services/connector/connector_config.h
  services/connector/connector_config.cpp
  services/connector/connector_oauth_service.h
  services/connector/connector_oauth_service.cpp
)
set_property(SOURCE services/connector/connector_config.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             "NOLK_CONNECTOR_BASE_URL_OVERRIDE=\"${NOLK_CONNECTOR_BASE_URL_OVERRIDE}\"")
# the brand marks, status texts and the incomplete-grant question every connector view shares
target_sources(App PRIVATE
  widgets/business/connectors/connector_brand_mark.h
  widgets/business/connectors/connector_brand_mark.cpp
  widgets/business/connectors/connector_status_labels.h
  widgets/business/connectors/connector_status_labels.cpp
  widgets/business/connectors/connector_incomplete_permissions_dialog.h
  widgets/business/connectors/connector_incomplete_permissions_dialog.cpp
)
# the connectors page of the shell: catalogue, master list, details, banners
target_sources(App PRIVATE
  pages/connector/connector_page_views.h
  pages/connector/connector_page_views.cpp
  pages/connector/connector_page.h
  pages/connector/connector_page.cpp
)
