# desktop_services: sources of this area
