@ECHO OFF
REM QWKNODE.BAT: the QWK mail of one node of a Windows board.
REM   QWKNODE NODE DOWNLOAD   builds BBSID.QWK for the node's caller from the board's MESSAGES.TXT
REM   QWKNODE NODE UPLOAD     turns the caller's reply packet BBSID.REP into MESSAGES.TXT
REM NODE is the node number, 1 to 32767; the action may be written in any case. Both actions
REM first write the node's caller into its slot of USERON.BBS (tavorn); a failure there is a
REM warning, never a failed run.
REM
REM Exit statuses (ERRORLEVEL):
REM   0  all went well (DOWNLOAD: DOWN\BBSID.QWK is whole; UPLOAD: UP\MESSAGES.TXT is ready to
REM      import: import it only then)
REM   1  usage: wrong number of arguments, a node that is not 1..32767, an unknown action
REM      (or a BBS folder whose name holds a blank: Brindlex cannot be given one)
REM   2  a folder of the node cannot be made or emptied
REM   3  a file the board must supply is missing: MESSAGES.TXT, CONTROL.DAT or DOOR.ID (DOWNLOAD)
REM   4  no new reply packet received (UPLOAD); UP is left empty
REM   5  the reply packet is rejected: encrypted, damaged, not an ordinary file, holds no reply
REM      file BBSID.MSG, or its reply file is not an ordinary file (the REP is moved to REJECTED)
REM   6  Brindlex failed (the message gives its status and what it means)
REM   7  the archiver failed to make the packet, or could not be started
REM   8  a file could not be moved or renamed (the reply file, the REP into DONE or REJECTED,
REM      the new packet into place)
REM Every failure prints one line, and every run appends one line to the log.
REM
REM Settings: each may be set in the environment instead (SET BBS=D:\BOARD before the call).
SETLOCAL ENABLEEXTENSIONS DISABLEDELAYEDEXPANSION
REM The board's folder; its name must not hold a blank.
IF NOT DEFINED BBS SET "BBS=C:\BBS"
REM The packet name: BBSID.QWK, BBSID.REP, BBSID.MSG.
IF NOT DEFINED BBSID SET "BBSID=MYBBS"
REM The programs, in the current folder or on the PATH.
IF NOT DEFINED BRINDLEX SET "BRINDLEX=Brindlex.exe"
IF NOT DEFINED TAVORN SET "TAVORN=tavorn.exe"
REM The archiver: the tar.exe of Windows 10 and later (bsdtar). QWK_PACK makes a zip file,
REM REP_LIST lists a reply packet, REP_UNPACK unpacks one file of it. The passphrase is given
REM so that tar never asks for one: an encrypted reply file then fails, as it must.
IF NOT DEFINED QWK_PACK SET "QWK_PACK=tar.exe -c --format zip"
IF NOT DEFINED REP_LIST SET "REP_LIST=tar.exe -t"
IF NOT DEFINED REP_UNPACK SET "REP_UNPACK=tar.exe -x -q --passphrase no-passphrase-is-given"
REM One line per run.
IF NOT DEFINED LOG SET "LOG=%BBS%\QWK\QWKNODE.LOG"
REM Optional files of the packet (names, no wildcards), added when present:
REM   SET "PACKET_FILES=WELCOME NEWS GOODBYE"
IF NOT DEFINED PACKET_FILES SET "PACKET_FILES="
REM
REM Node NODE's files, all by this one pattern:
REM   %BBS%\NODE%NODE%\DOOR.SYS      the caller's drop file, written by the board
REM   %BBS%\USERON.BBS               who is online, one slot per node
REM   %BBS%\QWK\NODE%NODE%\DOWN      the board writes MESSAGES.TXT, CONTROL.DAT and DOOR.ID
REM                                  here; BBSID.QWK is made here
REM   %BBS%\QWK\NODE%NODE%\RECV      the upload protocol receives the caller's BBSID.REP here
REM   %BBS%\QWK\NODE%NODE%\UP        the reply file is unpacked here, alone; emptied first
REM   %BBS%\QWK\NODE%NODE%\DONE      reply packets imported, as BBSID-YYYYMMDD-HHMMSS.REP
REM   %BBS%\QWK\NODE%NODE%\REJECTED  reply packets refused, named likewise
REM Folders that do not exist are made. The node's scratch files (QWKNODE.*) lie in
REM %BBS%\QWK\NODE%NODE%.

FOR %%V IN (ARCHIVER ATTR CLOCK FREE KEPT KIND LEFT LINE MEMBER MISSING MSG N NOW PAD REP REST STATUS TOLD UPPER WHAT WORDS) DO SET "%%V="
SET "NODE=%~1"
SET "ACTION=%~2"
SET "STAMP=0000-00-00 00:00:00"
IF "%~1"=="" GOTO USAGE
IF "%~2"=="" GOTO USAGE
IF NOT "%~3"=="" GOTO USAGE
REM The node: digits only, no leading zero, at most 5 digits, at most 32767.
CALL :NONDIGITS "%NODE%"
IF DEFINED REST GOTO USAGE
IF "%NODE:~0,1%"=="0" GOTO USAGE
REM (A substring is taken only within the text: some versions of cmd give junk beyond its end.)
SET "PAD=%NODE%......"
IF NOT "%PAD:~5,1%"=="." GOTO USAGE
IF %NODE% GTR 32767 GOTO USAGE
IF /I "%ACTION%"=="DOWNLOAD" (SET "ACTION=DOWNLOAD") ELSE IF /I "%ACTION%"=="UPLOAD" (SET "ACTION=UPLOAD") ELSE GOTO USAGE
IF NOT "%BBS%"=="%BBS: =%" GOTO BLANKS

SET "DOORSYS=%BBS%\NODE%NODE%\DOOR.SYS"
SET "USERON=%BBS%\USERON.BBS"
SET "QWK=%BBS%\QWK\NODE%NODE%"
SET "DOWN=%QWK%\DOWN"
SET "RECV=%QWK%\RECV"
SET "UP=%QWK%\UP"
SET "DONE=%QWK%\DONE"
SET "REJECTED=%QWK%\REJECTED"
SET "NAMES=%QWK%\QWKNODE.LST"
SET "SAID=%QWK%\QWKNODE.ERR"
SET "NEWQWK=%DOWN%\%BBSID%.TMP"
CALL :CLOCK

FOR %%D IN ("%DOWN%" "%RECV%" "%UP%" "%DONE%" "%REJECTED%") DO IF NOT EXIST "%%~D\" MD "%%~D" >NUL 2>&1
FOR %%D IN ("%DOWN%" "%RECV%" "%UP%" "%DONE%" "%REJECTED%") DO IF NOT EXIST "%%~D\" IF NOT DEFINED MISSING SET "MISSING=%%~D"
IF DEFINED MISSING (SET "STATUS=2" & SET "MSG=the folder %MISSING% cannot be made" & GOTO FAIL)
FOR %%L IN ("%LOG%") DO IF NOT EXIST "%%~dpL" MD "%%~dpL" >NUL 2>&1

REM Who's online: the caller on this node, DND off, status 3.
%TAVORN% "%DOORSYS%" "%USERON%" %NODE% 0 3 >NUL 2>"%SAID%" <NUL
IF ERRORLEVEL 1 CALL :TAVORNFAILED
GOTO %ACTION%

:DOWNLOAD
REM The old packet goes first, so that a failure below leaves none to send.
FOR %%F IN ("%DOWN%\%BBSID%.QWK" "%NEWQWK%") DO IF EXIST "%%~F" IF NOT EXIST "%%~F\*" DEL /F /Q /A "%%~F" >NUL 2>&1
IF EXIST "%DOWN%\%BBSID%.QWK" (SET "STATUS=2" & SET "MSG=the old packet %DOWN%\%BBSID%.QWK cannot be removed" & GOTO FAIL)
IF EXIST "%NEWQWK%" (SET "STATUS=2" & SET "MSG=the old %NEWQWK% cannot be removed" & GOTO FAIL)
REM The board's files, each an ordinary file, found in any case of its name.
FOR %%N IN (MESSAGES.TXT CONTROL.DAT DOOR.ID) DO CALL :NEED %%N
IF DEFINED MISSING (SET "STATUS=3" & SET "MSG=%MISSING% is missing in %DOWN%" & GOTO FAIL)
%BRINDLEX% D %DOWN% >NUL 2>&1 <NUL
SET "RC=%ERRORLEVEL%"
IF "%RC%"=="53" (SET "STATUS=3" & SET "MSG=MESSAGES.TXT is missing in %DOWN%" & GOTO FAIL)
IF NOT "%RC%"=="0" (CALL :WORDS %RC% & SET "STATUS=6" & SET "WHAT=Brindlex could not build the packet in %DOWN%" & GOTO BRINDLEXFAILED)
REM The packet's files, under their upper-case names: MESSAGES.DAT, the indexes, CONTROL.DAT,
REM DOOR.ID and the optional files that are present. tar stores each under the name it is
REM given, and Windows finds the file whatever the case of its name.
>"%NAMES%" ECHO MESSAGES.DAT
REM (The pattern is not quoted: some versions of cmd match nothing with a quoted one. Windows
REM matches *.NDX against short names too, hence the test of the extension.)
FOR %%F IN (%DOWN%\*.NDX) DO IF /I "%%~xF"==".NDX" >>"%NAMES%" ECHO %%~nxF
>>"%NAMES%" ECHO CONTROL.DAT
>>"%NAMES%" ECHO DOOR.ID
FOR %%N IN (%PACKET_FILES%) DO CALL :OPTIONAL %%N
REM A new archive each time, made under another name and put in place only when whole.
%QWK_PACK% -f "%NEWQWK%" -C "%DOWN%" -T "%NAMES%" >NUL 2>"%SAID%" <NUL
IF ERRORLEVEL 9009 IF NOT ERRORLEVEL 9010 (SET "ARCHIVER=%QWK_PACK%" & GOTO NOARCHIVER)
IF ERRORLEVEL 1 (SET "STATUS=7" & SET "MSG=the archiver could not make the packet %DOWN%\%BBSID%.QWK" & GOTO FAIL)
IF NOT EXIST "%NEWQWK%" (SET "STATUS=7" & SET "MSG=the archiver could not make the packet %DOWN%\%BBSID%.QWK" & GOTO FAIL)
REN "%NEWQWK%" "%BBSID%.QWK" >NUL 2>&1
IF EXIST "%NEWQWK%" (SET "STATUS=8" & SET "MSG=the new packet cannot be moved to %DOWN%\%BBSID%.QWK" & GOTO FAIL)
IF NOT EXIST "%DOWN%\%BBSID%.QWK" (SET "STATUS=8" & SET "MSG=the new packet cannot be moved to %DOWN%\%BBSID%.QWK" & GOTO FAIL)
GOTO OK

:UPLOAD
REM Start from an empty folder, so that nothing of an earlier upload is used again.
CALL :EMPTYUP
IF DEFINED LEFT (SET "STATUS=2" & SET "MSG=the folder %UP% cannot be emptied" & GOTO FAIL)
REM The caller's packet, whatever the case of its name; an ordinary file, not a link.
SET "REP=%RECV%\%BBSID%.REP"
CALL :KIND "%REP%"
IF "%KIND%"=="none" (SET "REP=" & SET "STATUS=4" & SET "MSG=no reply packet %BBSID%.REP received in %RECV%" & GOTO FAIL)
IF NOT "%KIND%"=="file" (SET "STATUS=5" & SET "MSG=the reply packet %REP% is not an ordinary file" & GOTO REJECT)
REM The reply file BBSID.MSG, in any case: the first name of the listing that is BBSID.MSG.
%REP_LIST% -f "%REP%" >"%NAMES%" 2>"%SAID%" <NUL
IF ERRORLEVEL 9009 IF NOT ERRORLEVEL 9010 (SET "ARCHIVER=%REP_LIST%" & GOTO NOARCHIVER)
IF ERRORLEVEL 1 (SET "STATUS=5" & SET "MSG=the reply packet is damaged" & GOTO REJECT)
SET "MEMBER="
FOR /F "usebackq delims=" %%N IN ("%NAMES%") DO IF NOT DEFINED MEMBER IF /I "%%N"=="%BBSID%.MSG" SET "MEMBER=%%N"
IF NOT DEFINED MEMBER (SET "STATUS=5" & SET "MSG=the reply packet holds no reply file %BBSID%.MSG" & GOTO REJECT)
REM Unpack that file and nothing else, never asking for anything.
%REP_UNPACK% -f "%REP%" -C "%UP%" "%MEMBER%" >NUL 2>"%SAID%" <NUL
IF ERRORLEVEL 9009 IF NOT ERRORLEVEL 9010 (SET "ARCHIVER=%REP_UNPACK%" & GOTO NOARCHIVER)
IF ERRORLEVEL 1 GOTO UNPACKFAILED
REM tar restores folders and links: use the reply file only if it is an ordinary file.
CALL :KIND "%UP%\%MEMBER%"
IF NOT "%KIND%"=="file" (SET "STATUS=5" & SET "MSG=the reply file %BBSID%.MSG in the reply packet is not an ordinary file" & GOTO REJECT)
REN "%UP%\%MEMBER%" MESSAGES.DAT >NUL 2>&1
REM A rename that fails is the board's fault, not the caller's: the packet stays in RECV.
IF EXIST "%UP%\%MEMBER%" (SET "STATUS=8" & SET "MSG=the reply file cannot be renamed to %UP%\MESSAGES.DAT" & GOTO FAIL)
IF NOT EXIST "%UP%\MESSAGES.DAT" (SET "STATUS=8" & SET "MSG=the reply file cannot be renamed to %UP%\MESSAGES.DAT" & GOTO FAIL)
%BRINDLEX% X %UP% >NUL 2>&1 <NUL
SET "RC=%ERRORLEVEL%"
IF "%RC%"=="53" (SET "STATUS=5" & SET "MSG=the reply packet holds no reply file %BBSID%.MSG" & GOTO REJECT)
IF NOT "%RC%"=="0" (CALL :WORDS %RC% & SET "STATUS=6" & SET "WHAT=Brindlex could not extract the replies in %UP%" & GOTO BRINDLEXFAILED)
REM Imported once: the packet goes to DONE, and the next upload finds no packet.
CALL :KEEP "%DONE%"
IF DEFINED KEPT GOTO OK
SET "STATUS=8"
SET "MSG=the reply packet %REP% cannot be moved to %DONE%"
SET "REP="
GOTO FAIL

REM The board's fault, not the caller's: the packet stays in RECV for the next run.
:NOARCHIVER
SET "STATUS=7"
SET "MSG=the archiver could not be started: %ARCHIVER%"
GOTO FAIL

:UNPACKFAILED
SET "STATUS=5"
SET "MSG=the reply packet is damaged"
REM tar says "passphrase" when the reply file is encrypted.
IF EXIST "%SAID%" FOR /F "usebackq delims=" %%L IN ("%SAID%") DO CALL :ENCRYPTED "%%L"
GOTO REJECT
:ENCRYPTED
SET "TOLD=%~1"
IF NOT "%TOLD:passphrase=%"=="%TOLD%" SET "MSG=the reply packet is encrypted"
IF NOT "%TOLD:encrypt=%"=="%TOLD%" SET "MSG=the reply packet is encrypted"
GOTO :EOF

:BRINDLEXFAILED
SET "MSG=%WHAT%: status %RC%, %WORDS%"
IF "%ACTION%"=="UPLOAD" GOTO REJECT
GOTO FAIL

REM The reply packet goes to REJECTED, and the run ends with STATUS.
:REJECT
CALL :KEEP "%REJECTED%"
IF NOT DEFINED KEPT (SET "STATUS=8" & SET "MSG=%MSG%, and %REP% could not be moved to %REJECTED%" & GOTO FAIL)
SET "MSG=%MSG% (kept as %KEPT%)"
GOTO FAIL

:FAIL
IF EXIST "%NEWQWK%" IF NOT EXIST "%NEWQWK%\*" DEL /F /Q /A "%NEWQWK%" >NUL 2>&1
IF "%ACTION%"=="UPLOAD" IF NOT "%STATUS%"=="2" CALL :EMPTYUP
CALL :CLEAN
SETLOCAL ENABLEDELAYEDEXPANSION
ECHO.!MSG! 1>&2
SET "LINE=failed (!STATUS!): !MSG!"
CALL :LOGLINE
EXIT /B %STATUS%

:OK
CALL :CLEAN
SET "LINE=ok"
CALL :LOGLINE
EXIT /B 0

:USAGE
ECHO usage: QWKNODE NODE DOWNLOAD^|UPLOAD   (NODE: 1 to 32767) 1>&2
EXIT /B 1

:BLANKS
ECHO the board's folder "%BBS%" holds a blank: Brindlex cannot be given such a folder 1>&2
EXIT /B 1

REM ---- subroutines ---------------------------------------------------------------------------

REM :KIND PATH sets KIND to none, file, folder or link (a symbolic link, junction or other
REM reparse point: the ninth letter of the attributes is l).
:KIND
SET "KIND=none"
SET "ATTR="
FOR %%F IN ("%~1") DO SET "ATTR=%%~aF"
IF NOT DEFINED ATTR GOTO :EOF
SET "KIND=file"
IF /I "%ATTR:~0,1%"=="d" SET "KIND=folder"
IF /I "%ATTR:~8,1%"=="l" SET "KIND=link"
GOTO :EOF

REM :NEED NAME sets MISSING to NAME unless DOWN holds an ordinary file of that name.
:NEED
IF DEFINED MISSING GOTO :EOF
CALL :KIND "%DOWN%\%~1"
IF NOT "%KIND%"=="file" SET "MISSING=%~1"
GOTO :EOF

REM :OPTIONAL NAME adds NAME, in upper case, to the packet's list when DOWN holds it.
:OPTIONAL
CALL :KIND "%DOWN%\%~1"
IF NOT "%KIND%"=="file" GOTO :EOF
SET "UPPER=%~1"
FOR %%C IN (A B C D E F G H I J K L M N O P Q R S T U V W X Y Z) DO CALL SET "UPPER=%%UPPER:%%C=%%C%%"
FOR /F "usebackq delims=" %%L IN ("%NAMES%") DO IF /I "%%L"=="%UPPER%" GOTO :EOF
>>"%NAMES%" ECHO %UPPER%
GOTO :EOF

REM :EMPTYUP deletes everything in UP, hidden and read-only files too; LEFT is set when
REM something stays.
:EMPTYUP
REM A folder, or a link to one, is removed with RD (which never follows a link), a file
REM with DEL.
FOR /F "delims=" %%N IN ('DIR /A /B "%UP%" 2^>NUL') DO (
    IF EXIST "%UP%\%%N\*" (RD /S /Q "%UP%\%%N" >NUL 2>&1) ELSE (DEL /F /Q /A "%UP%\%%N" >NUL 2>&1)
)
SET "LEFT="
FOR /F "delims=" %%N IN ('DIR /A /B "%UP%" 2^>NUL') DO SET "LEFT=%%N"
GOTO :EOF

REM :KEEP FOLDER moves the reply packet into FOLDER as BBSID-YYYYMMDD-HHMMSS.REP (-2, -3, ...
REM if taken) and sets KEPT to its new name; KEPT stays empty when the move fails.
:KEEP
SET "KEPT="
SET "FREE=%~1\%BBSID%-%CLOCK%.REP"
SET "N=1"
:KEEPNEXT
IF NOT EXIST "%FREE%" GOTO KEEPMOVE
SET /A N+=1
SET "FREE=%~1\%BBSID%-%CLOCK%-%N%.REP"
GOTO KEEPNEXT
:KEEPMOVE
MOVE "%REP%" "%FREE%" >NUL 2>&1
IF EXIST "%REP%" GOTO :EOF
IF EXIST "%FREE%" SET "KEPT=%FREE%"
GOTO :EOF

REM :TAVORNFAILED warns with tavorn's own words, its lines joined in one, and logs the warning.
:TAVORNFAILED
SET "TOLD="
IF EXIST "%SAID%" FOR /F "usebackq delims=" %%L IN ("%SAID%") DO CALL :JOINTOLD "%%L"
IF NOT DEFINED TOLD SET "TOLD=%TAVORN% could not be started"
SETLOCAL ENABLEDELAYEDEXPANSION
SET "LINE=warning: USERON.BBS was not updated: !TOLD!"
ECHO.!LINE! 1>&2
CALL :LOGLINE
ENDLOCAL
GOTO :EOF

:JOINTOLD
IF DEFINED TOLD (SET "TOLD=%TOLD%: %~1") ELSE (SET "TOLD=%~1")
GOTO :EOF

REM :LOGLINE appends "date time node N ACTION LINE" to the log.
:LOGLINE
SETLOCAL ENABLEDELAYEDEXPANSION
>>"!LOG!" ECHO.!STAMP! node !NODE! !ACTION! !LINE!
ENDLOCAL
GOTO :EOF

:CLEAN
IF EXIST "%NAMES%" DEL /F /Q "%NAMES%" >NUL 2>&1
IF EXIST "%SAID%" DEL /F /Q "%SAID%" >NUL 2>&1
GOTO :EOF

REM :CLOCK sets CLOCK (YYYYMMDD-HHMMSS) and STAMP (YYYY-MM-DD HH:MM:SS) from WMIC, or from
REM PowerShell where WMIC is not installed, in a form that does not depend on the locale.
:CLOCK
SET "NOW="
FOR /F "skip=1 tokens=1 delims=. " %%T IN ('WMIC OS GET LocalDateTime 2^>NUL ^<NUL') DO IF NOT DEFINED NOW SET "NOW=%%T"
CALL :CLOCKOK
IF NOT DEFINED NOW FOR /F %%T IN ('powershell -NoProfile -NonInteractive -Command "Get-Date -Format yyyyMMddHHmmss" 2^>NUL ^<NUL') DO IF NOT DEFINED NOW SET "NOW=%%T"
CALL :CLOCKOK
IF NOT DEFINED NOW SET "NOW=00000000000000"
SET "CLOCK=%NOW:~0,8%-%NOW:~8,6%"
SET "STAMP=%NOW:~0,4%-%NOW:~4,2%-%NOW:~6,2% %NOW:~8,2%:%NOW:~10,2%:%NOW:~12,2%"
GOTO :EOF
REM NOW is kept only if it is 14 digits.
:CLOCKOK
IF NOT DEFINED NOW GOTO :EOF
CALL :NONDIGITS "%NOW%"
IF DEFINED REST SET "NOW="
IF NOT DEFINED NOW GOTO :EOF
SET "PAD=%NOW%..............."
IF "%PAD:~13,1%"=="." SET "NOW="
IF NOT "%PAD:~14,1%"=="." SET "NOW="
GOTO :EOF

REM :NONDIGITS VALUE sets REST to VALUE without its digits.
:NONDIGITS
SET "REST=%~1"
FOR %%D IN (0 1 2 3 4 5 6 7 8 9) DO IF DEFINED REST CALL SET "REST=%%REST:%%D=%%"
GOTO :EOF

REM :WORDS STATUS sets WORDS to what a status of Brindlex means.
:WORDS
SET "WORDS=unknown status"
IF "%~1"=="5" SET "WORDS=Illegal function call: a line or a message text longer than 32767 characters"
IF "%~1"=="6" SET "WORDS=Overflow: a number outside -32768..32767"
IF "%~1"=="7" SET "WORDS=Out of memory"
IF "%~1"=="14" SET "WORDS=Out of string space"
IF "%~1"=="25" SET "WORDS=Device fault: a disk write fault"
IF "%~1"=="53" SET "WORDS=File not found"
IF "%~1"=="57" SET "WORDS=Device I/O error"
IF "%~1"=="61" SET "WORDS=Disk full"
IF "%~1"=="62" SET "WORDS=Input past end of file: a record cut short"
IF "%~1"=="63" SET "WORDS=Bad record number: MESSAGES.DAT would grow beyond 32767 records"
IF "%~1"=="64" SET "WORDS=Bad file name"
IF "%~1"=="67" SET "WORDS=Too many files"
IF "%~1"=="68" SET "WORDS=Device unavailable"
IF "%~1"=="70" SET "WORDS=Permission denied"
IF "%~1"=="71" SET "WORDS=Disk not ready"
IF "%~1"=="72" SET "WORDS=Disk-media error"
IF "%~1"=="75" SET "WORDS=Path/File access error: a read-only file, or a folder or device under a file's name"
IF "%~1"=="76" SET "WORDS=Path not found"
IF "%~1"=="9009" SET "WORDS=the program %BRINDLEX% could not be started"
GOTO :EOF
