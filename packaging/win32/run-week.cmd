@echo off
rem run-week.cmd - one week of the example net coordinator (net 2:5020, see
rem example\tolvar.ctl), run with tolvar32.exe on a copy of example\:
rem
rem   Wednesday 13 March 2024  a test run (/T /LAS) takes in what the members
rem                            sent: inbound\HUB100.075 (with one line in
rem                            error), inbound\HUB200.C75 (a cabinet) and
rem                            uploads\NODE17.D75 (a difference file against
rem                            master\NODE17.068), answers each sender by
rem                            netmail and writes lastin.txt;
rem   Thursday 14 March 2024   the processing run (/P) moves the accepted
rem                            segments into master\, compiles
rem                            out\NET5020.075 for Friday, publishes it
rem                            through cabarc.exe as out\NET5020.C75 and
rem                            merges it into the full nodelist
rem                            (/M=nodelist\NODELIST).
rem
rem Usage: run-week.cmd [folder]
rem The week runs in the folder given, by default week\ beside this file. It
rem must be missing, empty, or one this script made before (it holds the
rem mark .run-week), which is then emptied. Any other folder is refused: the
rem script never deletes what it did not make.
rem
rem The example's files carry their dates of that week. On another date
rem week-dates.ps1 moves the copy into the current week (see there); without
rem PowerShell both runs use the clock as it is.
setlocal
set "here=%~dp0"
set "tolvar=%here%tolvar32.exe"
set "work=%~1"
if "%work%"=="" set "work=%here%week"
if not exist "%tolvar%" (
  echo run-week.cmd: %tolvar% is missing 1>&2
  exit /b 1
)

rem The work folder: made here and marked, so that a later run may empty it.
if exist "%work%\.run-week" goto ours
if exist "%work%\" goto given
if exist "%work%" goto refuse
goto fresh
:given
rem Files and folders are looked for by the command interpreter itself, not
rem by a program it starts, and the result is read from a variable.
set "found="
pushd "%work%"
for %%f in (*) do set "found=1"
for /d %%f in (*) do set "found=1"
popd
if not defined found goto fresh
:refuse
echo run-week.cmd: %work% is not empty and was not made by this script: give a new or empty folder 1>&2
exit /b 1
:ours
rd /s /q "%work%"
if exist "%work%" (
  echo run-week.cmd: %work% could not be emptied 1>&2
  exit /b 1
)
:fresh
if not exist "%work%\" mkdir "%work%"
if not exist "%work%\" exit /b 1
echo This folder holds a run of run-week.cmd; the script may empty it.>"%work%\.run-week"
xcopy /e /i /q /k "%here%example" "%work%" >nul
if errorlevel 1 exit /b 1
cd /d "%work%"
call :dating

call :step "Wednesday: test run" /T /LAS
call :step "Thursday: processing run" /P "/M=nodelist\NODELIST"

echo ==== Where things are now
for %%d in (inbound uploads update bad master out nodelist netmail) do (
  echo   %%d\
  dir /b "%%d" 2>nul
)
echo.
echo ==== lastin.txt (written by the test run)
type lastin.txt
echo.
echo ==== tolvar.log
type tolvar.log
echo.
echo Results are in %CD%:
echo   out\NET5020.*          the compiled segment for Friday
echo   out\NETDIFF5.*         the difference file against last week's issue
echo   out\NET5020.C*         the cabinet sent to the region coordinator
echo   nodelist\NODELIST.999  the full nodelist with the new segment merged in
echo   netmail\               receipts, notices and the file attach (*.msg)
echo   lastin.txt             when each segment was last received
echo   tolvar.log             the run log of both runs
exit /b 0

rem Runs tolvar32 with the switches after the title (each may be quoted, and
rem one with '=' must be: a batch file splits its arguments there) and reads
rem its exit status the two ways a batch file can: %ERRORLEVEL% holds the
rem status itself, and "if errorlevel N" holds for N and every status above
rem it, so those are tested from the highest down.
:step
echo ==== %~1: tolvar32 %~2 %~3
"%tolvar%" %~2 %~3
echo ---- exit status: %ERRORLEVEL%
if errorlevel 255 (
  echo      an error in the configuration
) else if errorlevel 6 (
  echo      a critical stop
) else if errorlevel 5 (
  echo      a test run with fatal errors
) else if errorlevel 3 (
  echo      a test run that went well
) else if errorlevel 2 (
  echo      a processing run with fatal errors: nothing published
) else (
  echo      a processing run that went well, or another run
)
echo.
exit /b 0

rem Moves the copy into the current week when the clock is not in the
rem example's week; week-dates.ps1 prints last week's day number when it
rem did.
:dating
set "last_week="
for /f %%n in ('powershell -NoProfile -ExecutionPolicy Bypass -File "%here%week-dates.ps1" 2^>nul') do set "last_week=%%n"
if not defined last_week exit /b 0
echo NOTE: the clock is not in the week of 13 March 2024, so the copy was moved
echo into the current week: last week's issue is out\NET5020.%last_week%, the
echo compiled issue is named for the coming Friday's day number instead of
echo 075, and the log and the netmail carry today's date.
echo.
exit /b 0
