# week-dates.ps1 - moves a copy of the example week into the current week.
#
# run-week.cmd runs it in its work folder. The example's files carry their
# dates of the week of Friday 15 March 2024 (day 075). When the clock shows
# another week, last week's compiled issue out\NET5020.068 takes the day
# number of the Friday before the coming one (the coming Friday is today on
# a Friday), so that this week's difference file is made against it, and the
# files get the dates they would have in this week: last week's segments
# eight days ago, last week's issue seven, the full nodelist six, what the
# members sent one. It then prints last week's day number; in the example's
# own week it changes nothing and prints nothing.
$now = Get-Date
$friday = $now.Date.AddDays((5 - [int]$now.DayOfWeek + 7) % 7)
if ($friday -eq (Get-Date -Year 2024 -Month 3 -Day 15).Date) {
  exit 0
}
$last = '{0:D3}' -f $friday.AddDays(-7).DayOfYear
if ($last -ne '068') {
  Rename-Item -LiteralPath 'out\NET5020.068' -NewName "NET5020.$last"
}
Get-ChildItem 'master\*.068' | ForEach-Object { $_.LastWriteTime = $now.AddDays(-8) }
(Get-Item "out\NET5020.$last").LastWriteTime = $now.AddDays(-7)
(Get-Item 'nodelist\NODELIST.068').LastWriteTime = $now.AddDays(-6)
Get-ChildItem 'inbound\*', 'uploads\*' | ForEach-Object { $_.LastWriteTime = $now.AddDays(-1) }
Write-Output $last
