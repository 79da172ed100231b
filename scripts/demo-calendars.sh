#!/usr/bin/env bash
# Usage: demo-calendars.sh FOLDER
# Writes the local demo's calendars into FOLDER (the folder of iCalendar files
# the demo deployment names for the host's system calendar), once: a folder
# that already holds calendars is left as it is. Around today: a work calendar
# with a weekly meeting across the next change between winter and summer time
# in Berlin and a multi-day offsite, a personal one with all-day events, and a
# read-only subscribed holiday calendar.
set -euo pipefail
folder=$1
if compgen -G "$folder/*.ics" >/dev/null; then
  exit 0
fi
mkdir -p "$folder"
chmod 700 "$folder"

day() { date -u -d "$1" +%Y%m%d; }
stamp=$(date -u +%Y%m%dT%H%M%SZ)
# The next last Sunday of March or October: where Berlin's clocks change.
next_change() {
  local year month candidate
  year=$(date -u +%Y)
  for offset in 0 1; do
    for month in 03 10; do
      candidate=$(date -u -d "$((year + offset))-$month-31 -$(( $(date -u -d "$((year + offset))-$month-31" +%w) )) days" +%Y-%m-%d)
      if [[ $(date -u -d "$candidate" +%s) -gt $(date -u +%s) ]]; then
        echo "$candidate"
        return
      fi
    done
  done
}
change=$(next_change)
# Mondays from this week's to two weeks after the change, so that the series crosses it.
first_monday=$(day "today -$(( ($(date -u +%u) + 6) % 7 )) days")
weeks=$(( ($(date -u -d "$change" +%s) - $(date -u -d "$first_monday" +%s)) / 604800 + 3 ))

zone='BEGIN:VTIMEZONE
TZID:Europe/Berlin
BEGIN:DAYLIGHT
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
TZNAME:CEST
DTSTART:19700329T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
TZNAME:CET
DTSTART:19701025T030000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
END:STANDARD
END:VTIMEZONE'

calendar() { # name colour body
  printf 'BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Nolk//Demo calendars//EN\nX-WR-CALNAME:%s\nX-APPLE-CALENDAR-COLOR:%s\n%s\n%s\nEND:VCALENDAR\n' \
    "$1" "$2" "$zone" "$3" | sed 's/$/\r/'
}

calendar "Work" "#3B82F6" "BEGIN:VEVENT
UID:demo-weekly-sync@nolk
DTSTAMP:$stamp
DTSTART;TZID=Europe/Berlin:${first_monday}T100000
DTEND;TZID=Europe/Berlin:${first_monday}T104500
RRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=$weeks
SUMMARY:Weekly team sync
DESCRIPTION:Status, blockers and the week ahead.
LOCATION:Room Spree
BEGIN:VALARM
ACTION:DISPLAY
DESCRIPTION:Reminder
TRIGGER:-PT10M
END:VALARM
END:VEVENT
BEGIN:VEVENT
UID:demo-offsite@nolk
DTSTAMP:$stamp
DTSTART;VALUE=DATE:$(day "+9 days")
DTEND;VALUE=DATE:$(day "+12 days")
SUMMARY:Team offsite
LOCATION:Potsdam
TRANSP:OPAQUE
END:VEVENT
BEGIN:VEVENT
UID:demo-review@nolk
DTSTAMP:$stamp
DTSTART;TZID=Europe/Berlin:$(day "+1 day")T143000
DTEND;TZID=Europe/Berlin:$(day "+1 day")T153000
SUMMARY:Design review
URL:https://example.com/review
END:VEVENT" >"$folder/work.ics"

calendar "Personal" "#10B981" "BEGIN:VEVENT
UID:demo-birthday@nolk
DTSTAMP:$stamp
DTSTART;VALUE=DATE:$(day "+3 days")
DTEND;VALUE=DATE:$(day "+4 days")
RRULE:FREQ=YEARLY
SUMMARY:Mia's birthday
TRANSP:TRANSPARENT
END:VEVENT
BEGIN:VEVENT
UID:demo-dentist@nolk
DTSTAMP:$stamp
DTSTART;TZID=Europe/Berlin:$(day "+2 days")T083000
DTEND;TZID=Europe/Berlin:$(day "+2 days")T091500
SUMMARY:Dentist
END:VEVENT" >"$folder/personal.ics"

calendar "Holidays (subscribed)" "#F59E0B" "BEGIN:VEVENT
UID:demo-holiday@nolk
DTSTAMP:$stamp
DTSTART;VALUE=DATE:$(day "+5 days")
DTEND;VALUE=DATE:$(day "+6 days")
SUMMARY:Public holiday
TRANSP:TRANSPARENT
END:VEVENT" >"$folder/holidays.ics"
# A subscription: its events are read, never written.
chmod 444 "$folder/holidays.ics"
