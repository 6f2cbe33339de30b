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
REM      import: import it only then, and nothing at any other status)
REM   1  usage: wrong number of arguments, a node that is not 1..32767, an unknown action; or a
REM      setting that cannot be used (the message names it); nothing was touched or logged
REM   2  the board's own trouble: a folder of the node cannot be made, written or emptied, the disk
REM      is full, Brindlex cannot write its files (its status is given); the reply packet stays in
REM      RECV
REM   3  a file the board must supply is missing: MESSAGES.TXT, CONTROL.DAT or DOOR.ID (DOWNLOAD)
REM   4  no new reply packet received (UPLOAD), the usual end of a call without replies, logged as
REM      "none (4)"; UP is left as it was
REM   5  the reply packet is rejected: empty (0 bytes), encrypted, damaged, not an ordinary file,
REM      holds no reply file BBSID.MSG, its reply file is not an ordinary file (a link or a folder),
REM      or is larger than MAX_REPLY bytes (the reply packet is moved to REJECTED)
REM   6  Brindlex failed on what the board or the caller gave it (the message gives its status and
REM      what it means; UPLOAD: the reply packet is moved to REJECTED)
REM   7  the archiver failed to make the packet, or could not be started (UPLOAD: the reply packet
REM      stays in RECV); or QWKLIST could not count the replies
REM   8  a file could not be moved or renamed (the reply packet out of RECV, into DONE or REJECTED,
REM      the replies into UP, the new packet into place); the reply packet stays in RECV
REM   9  the node is busy: another run of the same node held its lock for LOCK_WAIT seconds; nothing
REM      was touched or logged
REM The board's own trouble (2, 7, 8) leaves the REP in RECV; only what the packet holds
REM rejects it (5, 6). UP is empty after every failed upload but 4. Every failure prints one
REM line, and every run but 1 and 9 writes one line to the node's log: "ok" (an upload's says
REM how many replies it imported and where the REP was kept), "none (4): ..." or
REM "failed (S): ...", after any "warning: ..." lines.
REM
REM Settings: each may be set in the environment instead (SET BBS=D:\BOARD before the call).
SETLOCAL ENABLEEXTENSIONS DISABLEDELAYEDEXPANSION
REM The board's folder: no blank, no wildcard (* ?), no % or ^, no double quote or line break,
REM no "..".
IF NOT DEFINED BBS SET "BBS=C:\BBS"
REM The packet name: BBSID.QWK, BBSID.REP, BBSID.MSG; 1 to 8 letters or digits.
IF NOT DEFINED BBSID SET "BBSID=MYBBS"
REM The programs, in the current folder or on the PATH.
IF NOT DEFINED BRINDLEX SET "BRINDLEX=Brindlex.exe"
IF NOT DEFINED TAVORN SET "TAVORN=tavorn.exe"
REM The archiver: whole commands with placeholders, the tar.exe of Windows 10 and later
REM (bsdtar) by default; README.TXT gives the ones for Info-ZIP's zip and unzip and for 7-Zip.
REM The script puts in its own paths for {PACKET} (the archive), {FOLDER} (the folder packed
REM from or unpacked into), {LIST} (a file of the names to pack, one a line, relative to
REM {FOLDER}) and {PATHS} (the same files by their full paths), and for {MEMBER} the reply
REM file's name as the listing gives it (BBSID.MSG in some case). Each value is one word (no
REM blank): keep each placeholder in double quotes. QWK_PACK reads {PATHS} as its input; the others have no
REM input at all, so no archiver can wait for an answer.
REM QWK_PACK makes a zip file. REP_LIST lists a reply packet, a line per entry with the entry's
REM size and name in the columns REP_COLUMNS gives (size first; the name is the rest of the line:
REM tar -t -v shows ls -l's columns 5 and 9). REP_UNPACK unpacks the one file {MEMBER} into
REM {FOLDER}, never asking: tar is given a passphrase so that an encrypted reply file fails, as
REM it must, and writes no more of a file than its entry's size, the size the listing shows.
IF NOT DEFINED QWK_PACK SET "QWK_PACK=tar.exe -c --format zip -f "{PACKET}" -C "{FOLDER}" -T "{LIST}""
IF NOT DEFINED REP_LIST SET "REP_LIST=tar.exe -t -v -f "{PACKET}""
IF NOT DEFINED REP_COLUMNS SET "REP_COLUMNS=5,9"
IF NOT DEFINED REP_UNPACK SET "REP_UNPACK=tar.exe -x -q --passphrase no-passphrase-is-given -f "{PACKET}" -C "{FOLDER}" "{MEMBER}""
REM One line per run, in the node's own log by default (written only while the node's lock
REM is held). A log set here is shared by the nodes: keep it on a local disk.
IF NOT DEFINED LOG SET "LOGDEFAULT=1"
REM Optional files of the packet (names, no wildcards), added when present:
REM   SET "PACKET_FILES=WELCOME NEWS GOODBYE"
IF NOT DEFINED PACKET_FILES SET "PACKET_FILES="
REM How long a run waits for the node's lock held by another run, in seconds.
IF NOT DEFINED LOCK_WAIT SET "LOCK_WAIT=5"
REM A lock older than this many seconds is stale once nobody holds it open (see README.TXT).
IF NOT DEFINED LOCK_STALE SET "LOCK_STALE=600"
REM The largest reply file taken, in bytes: 32,767 records of 128 bytes.
IF NOT DEFINED MAX_REPLY SET "MAX_REPLY=4194176"
REM The caller's slot in USERON.BBS: do not disturb, 0 or 1, and the node's status code, 0 to 6
REM (tavorn's dnd and status).
IF NOT DEFINED NODE_DND SET "NODE_DND=0"
IF NOT DEFINED NODE_STATUS SET "NODE_STATUS=3"
REM The listing tool, which counts the replies an upload brought.
IF NOT DEFINED QWKLIST SET "QWKLIST=qwklist.exe"
REM
REM Node NODE's files, all by this one pattern:
REM   %BBS%\NODE%NODE%\DOOR.SYS      the caller's drop file, written by the board
REM   %BBS%\USERON.BBS               who is online, one slot per node
REM   %BBS%\QWK\NODE%NODE%.LCK       the node's lock, while a run holds it
REM   %BBS%\QWK\NODE%NODE%\DOWN      the board writes MESSAGES.TXT, CONTROL.DAT and DOOR.ID
REM                                  here; BBSID.QWK is put here when whole
REM   %BBS%\QWK\NODE%NODE%\RECV      the upload protocol receives the caller's BBSID.REP here
REM   %BBS%\QWK\NODE%NODE%\UP        MESSAGES.TXT (and MESSAGES.DAT) of the last upload that
REM                                  ended with 0; emptied by every upload
REM   %BBS%\QWK\NODE%NODE%\DONE      reply packets imported, as BBSID-YYYYMMDD-HHMMSS.REP
REM   %BBS%\QWK\NODE%NODE%\REJECTED  reply packets refused, named likewise
REM   %BBS%\QWK\NODE%NODE%\WORK      the run's own: the claimed REP (CLAIM), the unpacked
REM                                  packet, the packet being made, scratch files
REM   %BBS%\QWK\NODE%NODE%\QWKNODE.LOG  the node's log
REM Folders that do not exist are made.

FOR %%V IN (RUNS AGAIN AGED MADE START WAITED FIRST JUDGED SHOWN STALEOK TAKEFIRST TOOBIG WROTE ARCHIVER ATTR CHAR CLAIMED CLOCK FIRST FREE HELDRAN I KEPT KIND LEFT LINE LOGBAD MEMBER MISSING MSG N NOW OWNER PAD REP REST SECS SIZE STATUS TAKEN TOLD TOOK UPPER WARN WHAT WORDS) DO SET "%%V="
REM The archivers' own settings would change what they do: none reaches them (bsdtar reads
REM TAR_READER_OPTIONS and TAR_WRITER_OPTIONS, GNU tar TAR_OPTIONS, Info-ZIP the others).
FOR %%V IN (ZIP ZIPOPT UNZIP UNZIPOPT TAR_OPTIONS TAR_READER_OPTIONS TAR_WRITER_OPTIONS) DO SET "%%V="
FOR %%V IN (WARNCUT WARNNONE COUNT GOT LISTED OK K AT CUT LINES EMPTY ONE) DO SET "%%V="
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

REM The settings, before anything runs. A percent sign or a caret in the board's folder would
REM be read as cmd's own where the templates are filled in (and some versions of cmd expand a
REM variable's value again): the folder is read as SET shows it, never expanded, with a mark
REM after it so that one at its end is seen too.
SET "WHAT="
FOR /F "delims==" %%V IN ('SET QWKBBSRAW 2^>NUL') DO SET "%%V="
FOR /F "tokens=1* delims==" %%K IN ('SET BBS') DO IF /I "%%K"=="BBS" SET "QWKBBSRAW=%%Lx"
FOR /F "tokens=1* delims=%%^" %%A IN ('SET QWKBBSRAW') DO IF NOT "%%B"=="" SET "WHAT=BBS"
SET "QWKBBSRAW="
IF DEFINED WHAT GOTO PERCENT
REM A double quote would end the quoted names below.
REM A line break: SET NAME lists each variable whose name begins with NAME on a line of its
REM own, so a line that does not begin with NAME is the rest of a value (BBSID goes first;
REM both are set by now).
SET "WHAT="
FOR /F "delims=" %%L IN ('SET BBSID') DO CALL :OWNLINE BBSID "%%L"
IF NOT DEFINED WHAT FOR /F "delims=" %%L IN ('SET BBS') DO CALL :OWNLINE BBS "%%L"
IF DEFINED WHAT (SET "MSG=the setting %WHAT% holds a line break" & GOTO REFUSED)
REM (Each quote is replaced by a mark first, then the mark looked for.)
SET "T=%BBSID:"=_QUOTE_%"
IF NOT "%T:_QUOTE_=%"=="%T%" SET "WHAT=BBSID"
SET "T=%BBS:"=_QUOTE_%"
IF NOT "%T:_QUOTE_=%"=="%T%" SET "WHAT=BBS"
SET "T="
IF DEFINED WHAT GOTO BADQUOTE
IF NOT "%BBS%"=="%BBS: =%" GOTO BLANKS
CALL :CHARS BBS "%BBS%"
IF DEFINED REST (SET "MSG=the setting BBS (the board's folder) holds a wildcard character (* or ?): Brindlex cannot be given such a folder" & GOTO REFUSED)
IF NOT "%BBS%"=="%BBS:..=%" (SET "MSG=the setting BBS (the board's folder) holds .." & GOTO REFUSED)
CALL :ONEOF NODE_DND 8 0 0 1
IF NOT DEFINED OK (SET "MSG=the setting NODE_DND must be 0 or 1" & GOTO REFUSED)
CALL :ONEOF NODE_STATUS 11 3 0 1 2 3 4 5 6
IF NOT DEFINED OK (SET "MSG=the setting NODE_STATUS must be a status code from 0 to 6" & GOTO REFUSED)
CALL :CHARS BBSID "%BBSID%"
IF DEFINED REST (SET "MSG=the setting BBSID must be 1 to 8 letters or digits" & GOTO REFUSED)
FOR %%V IN (LOCK_WAIT LOCK_STALE MAX_REPLY) DO CALL :NUMBER %%V
IF DEFINED WHAT (SET "MSG=the setting %WHAT% must be a number of at most 9 digits, without a leading zero" & GOTO REFUSED)
CALL :COLUMNS
IF DEFINED WHAT (SET "MSG=the setting REP_COLUMNS must be two columns 1 to 9, the size's first, as 5,9" & GOTO REFUSED)

IF DEFINED LOGDEFAULT SET "LOG=%BBS%\QWK\NODE%NODE%\QWKNODE.LOG"
SET "DOORSYS=%BBS%\NODE%NODE%\DOOR.SYS"
SET "USERON=%BBS%\USERON.BBS"
SET "QWK=%BBS%\QWK\NODE%NODE%"
SET "LCK=%BBS%\QWK\NODE%NODE%.LCK"
SET "TAKE=%BBS%\QWK\NODE%NODE%.TKO"
SET "DOWN=%QWK%\DOWN"
SET "RECV=%QWK%\RECV"
SET "UP=%QWK%\UP"
SET "DONE=%QWK%\DONE"
SET "REJECTED=%QWK%\REJECTED"
SET "WORK=%QWK%\WORK"
SET "CLAIM=%QWK%\WORK\CLAIM"
SET "NAMES=%WORK%\LIST"
SET "PATHS=%WORK%\PATHS"
SET "SAID=%WORK%\SAID"
SET "NEWQWK=%WORK%\NEW.QWK"
SET "HOST=%COMPUTERNAME%"
IF NOT DEFINED HOST SET "HOST=localhost"
SET "HOST=%HOST: =_%"
SET "RUN=%RANDOM%%RANDOM%%RANDOM%"

REM ---- the node's lock ------------------------------------------------------------------------
REM The folder NODE%NODE%.LCK, made by MD, which only one run can do. Inside it, HELD is kept
REM open by the run for as long as it holds the lock (its standard error while the work runs):
REM while the run, or a program it started, lives, HELD cannot be deleted, on this machine and
REM through a share; once it can be, the holder is gone and the lock is stale. OWNER holds
REM "HOST RUN SECONDS"; the run renames it away just before it lets the lock go.
IF NOT EXIST "%BBS%\QWK\" MD "%BBS%\QWK" >NUL 2>&1
CALL :CLOCK
SET "START=%SECS%"
:LOCKTRY
CALL :MAKE "%LCK%"
IF DEFINED MADE GOTO LOCKED
IF NOT EXIST "%LCK%\" (SET "MSG=the lock %LCK% cannot be made" & GOTO NOLOCK)
CALL :STALE
IF DEFINED STALEOK GOTO LOCKTRY
:LOCKWAIT
CALL :CLOCK
SET /A "WAITED=SECS-START"
IF %WAITED% GEQ %LOCK_WAIT% GOTO BUSY
ping -n 2 127.0.0.1 >NUL 2>&1
GOTO LOCKTRY

:LOCKED
SET "HELDRAN="
CALL :HOLDING 2>"%LCK%\HELD"
REM The lock taken over under this run's feet (it was judged stale before HELD was open).
IF NOT DEFINED HELDRAN GOTO LOCKWAIT
REM HELD is closed: the lock goes. OWNER is gone already, so no one judges it stale now.
RD /S /Q "%LCK%" >NUL 2>&1
SETLOCAL ENABLEDELAYEDEXPANSION
IF DEFINED WARN >&2 ECHO.!WARN!
IF DEFINED WARNCUT >&2 ECHO.!WARNCUT!
IF DEFINED WARNNONE >&2 ECHO.!WARNNONE!
ENDLOCAL
IF "%STATUS%"=="0" EXIT /B 0
IF DEFINED LOGBAD SET "MSG=%MSG%; the log cannot be written"
SETLOCAL ENABLEDELAYEDEXPANSION
>&2 ECHO.!MSG!
EXIT /B %STATUS%

:NOLOCK
>&2 ECHO %MSG%
EXIT /B 2

REM :MAKE FOLDER makes FOLDER and sets MADE when this run made it. MD says nothing when it
REM makes the folder, and one line when it cannot (it exists already): what it says is read,
REM as the status of MD is not the same on every version of cmd.
:MAKE
SET "MADE=1"
FOR /F "delims=" %%E IN ('MD "%~1" 2^>^&1') DO SET "MADE="
GOTO :EOF

:OWNLINE
SET "T=%~2"
IF /I NOT "%T:~0,3%"=="BBS" SET "WHAT=%1"
GOTO :EOF

:BUSY
SET "OWNER="
IF EXIST "%LCK%\OWNER" FOR /F "usebackq tokens=1-3" %%A IN ("%LCK%\OWNER") DO SET "OWNER=%%A run %%B since %%C"
IF NOT DEFINED OWNER SET "OWNER=being taken or let go"
>&2 ECHO node %NODE% is busy: another run holds its lock (%OWNER%)
EXIT /B 9

REM :STALE looks at the lock once more and takes it over when it is stale: nobody holds HELD
REM open and OWNER is there (its run is gone), or nobody holds it and it has had no OWNER for two
REM looks a second apart. The take-over is done holding NODE%NODE%.TKO (made by MD), and only if
REM the lock is still the one judged stale: two runs never take over the same lock, nor a fresh
REM one. STALEOK is set when the lock was removed.
:STALE
SET "STALEOK="
IF EXIST "%LCK%\HELD" DEL /F /Q "%LCK%\HELD" >NUL 2>&1
IF EXIST "%LCK%\HELD" GOTO :EOF
SET "JUDGED=none"
IF EXIST "%LCK%\OWNER" FOR /F "usebackq delims=" %%L IN ("%LCK%\OWNER") DO SET "JUDGED=%%L"
IF "%JUDGED%"=="none" IF NOT DEFINED FIRST (SET "FIRST=%SECS%" & GOTO :EOF)
IF "%JUDGED%"=="none" (SET /A "AGE=SECS-FIRST" & CALL :AGED)
IF "%JUDGED%"=="none" IF NOT DEFINED AGED GOTO :EOF
CALL :MAKE "%TAKE%"
IF NOT DEFINED MADE GOTO TAKEBUSY
SET "AGAIN=none"
IF EXIST "%LCK%\OWNER" FOR /F "usebackq delims=" %%L IN ("%LCK%\OWNER") DO SET "AGAIN=%%L"
IF EXIST "%LCK%\HELD" DEL /F /Q "%LCK%\HELD" >NUL 2>&1
IF EXIST "%LCK%\HELD" SET "AGAIN=held"
IF NOT "%AGAIN%"=="%JUDGED%" (RD "%TAKE%" >NUL 2>&1 & GOTO :EOF)
REN "%LCK%" "NODE%NODE%.LCK-STALE-%RUN%" >NUL 2>&1
IF NOT EXIST "%BBS%\QWK\NODE%NODE%.LCK-STALE-%RUN%\" (RD "%TAKE%" >NUL 2>&1 & GOTO :EOF)
RD /S /Q "\\?\%BBS%\QWK\NODE%NODE%.LCK-STALE-%RUN%" >NUL 2>&1
SET "TOOK=%JUDGED%"
SET "TAKEN=1"
SET "STALEOK=1"
SET "FIRST="
GOTO :EOF
REM The take-over lock of a run killed in its take-over is removed after two looks.
:TAKEBUSY
IF NOT DEFINED TAKEFIRST (SET "TAKEFIRST=%SECS%" & GOTO :EOF)
SET /A "AGE=SECS-TAKEFIRST"
IF %AGE% LSS 2 GOTO :EOF
REN "%TAKE%" "NODE%NODE%.TKO-STALE-%RUN%" >NUL 2>&1
IF EXIST "%BBS%\QWK\NODE%NODE%.TKO-STALE-%RUN%\" RD /S /Q "%BBS%\QWK\NODE%NODE%.TKO-STALE-%RUN%" >NUL 2>&1
SET "TAKEFIRST="
GOTO :EOF
:AGED
SET "AGED="
IF %AGE% GEQ 2 SET "AGED=1"
GOTO :EOF

REM :HOLDING runs while HELD is open (standard error goes there): the whole work of the run.
:HOLDING
SET "HELDRAN=1"
>"%LCK%\OWNER" ECHO %HOST% %RUN% %SECS%
IF DEFINED TAKEN RD "%TAKE%" >NUL 2>&1
CALL :WORKRUN
REN "%LCK%\OWNER" OWNER.OFF >NUL 2>&1
GOTO :EOF

:WORKRUN
FOR %%D IN ("%DOWN%" "%RECV%" "%UP%" "%DONE%" "%REJECTED%" "%WORK%") DO IF NOT EXIST "%%~D\" MD "%%~D" >NUL 2>&1
FOR %%D IN ("%DOWN%" "%RECV%" "%UP%" "%DONE%" "%REJECTED%" "%WORK%") DO IF NOT EXIST "%%~D\" IF NOT DEFINED MISSING SET "MISSING=%%~D"
IF DEFINED MISSING (SET "STATUS=2" & SET "MSG=the folder %MISSING% cannot be made" & GOTO FAIL)
FOR %%L IN ("%LOG%") DO IF NOT EXIST "%%~dpL" MD "%%~dpL" >NUL 2>&1
IF NOT DEFINED TOOK GOTO TOOKNONE
SET "LINE=warning: took over a stale lock with no owner"
IF NOT "%TOOK%"=="none" FOR /F "tokens=1-3" %%A IN ("%TOOK%") DO SET "LINE=warning: took over a stale lock of %%A run %%B from %%C"
CALL :LOGLINE
:TOOKNONE
REM What a killed run left: everything in WORK but the reply packet it had claimed.
CALL :CLEANWORK
IF DEFINED LEFT (SET "STATUS=2" & SET "MSG=the folder %WORK% cannot be emptied" & GOTO FAIL)

REM Who's online: the caller on this node, with the node's DND flag and status code.
%TAVORN% "%DOORSYS%" "%USERON%" %NODE% %NODE_DND% %NODE_STATUS% >NUL 2>"%SAID%" <NUL
IF ERRORLEVEL 1 CALL :TAVORNFAILED
GOTO %ACTION%

:DOWNLOAD
REM The old packet goes first, so that a failure below leaves none to send.
FOR %%F IN ("%DOWN%\%BBSID%.QWK" "%DOWN%\%BBSID%.TMP") DO IF EXIST "%%~F" IF NOT EXIST "%%~F\*" DEL /F /Q /A "%%~F" >NUL 2>&1
IF EXIST "%DOWN%\%BBSID%.QWK" (SET "STATUS=2" & SET "MSG=the old packet %DOWN%\%BBSID%.QWK cannot be removed" & GOTO FAIL)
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
REM The same files by their full paths (the folder through a FOR variable: cmd reads no
REM character of it).
TYPE NUL >"%PATHS%"
FOR %%G IN ("%DOWN%") DO FOR /F "usebackq delims=" %%L IN ("%NAMES%") DO >>"%PATHS%" ECHO %%~G\%%L
REM A new archive each time, made in WORK and moved into DOWN only when whole.
CALL :TEMPLATE QWK_PACK "%NEWQWK%" "%DOWN%"
%RUNS% >NUL 2>"%SAID%" <"%PATHS%"
IF ERRORLEVEL 9009 IF NOT ERRORLEVEL 9010 (SET "ARCHIVER=%QWK_PACK%" & GOTO NOARCHIVER)
IF ERRORLEVEL 1 (SET "STATUS=7" & SET "MSG=the archiver could not make the packet %DOWN%\%BBSID%.QWK" & GOTO FAIL)
IF NOT EXIST "%NEWQWK%" (SET "STATUS=7" & SET "MSG=the archiver could not make the packet %DOWN%\%BBSID%.QWK" & GOTO FAIL)
MOVE "%NEWQWK%" "%DOWN%\%BBSID%.QWK" >NUL 2>&1
IF EXIST "%NEWQWK%" (SET "STATUS=8" & SET "MSG=the new packet cannot be moved to %DOWN%\%BBSID%.QWK" & GOTO FAIL)
IF NOT EXIST "%DOWN%\%BBSID%.QWK" (SET "STATUS=8" & SET "MSG=the new packet cannot be moved to %DOWN%\%BBSID%.QWK" & GOTO FAIL)
GOTO OK

REM The order makes a kill safe: the REP is claimed (moved from RECV into WORK\CLAIM) before it
REM is read; a run killed after that leaves it there, and the next upload takes it first. UP
REM gets the replies only once they are whole, and the REP goes to DONE as the last step.
:UPLOAD
SET "SHOWN=%RECV%\%BBSID%.REP"
SET "REP=%CLAIM%\%BBSID%.REP"
IF EXIST "%REP%" IF NOT EXIST "%REP%\*" (SET "CLAIMED=1" & GOTO EMPTYUP)
REM The caller's packet, whatever the case of its name; an ordinary file, not a link. With
REM none, UP is left as it is: it may hold the replies of a run that ended with 0 a moment ago,
REM which the board is importing (a board that starts the node's upload twice).
SET "REP=%RECV%\%BBSID%.REP"
CALL :KIND "%REP%"
IF "%KIND%"=="none" (SET "REP=" & SET "STATUS=4" & SET "MSG=no reply packet %BBSID%.REP received in %RECV%" & GOTO FAIL)
:EMPTYUP
REM Start from an empty folder, so that nothing of an earlier upload is used again.
CALL :EMPTY "%UP%"
IF DEFINED LEFT (SET "STATUS=2" & SET "MSG=the folder %UP% cannot be emptied" & GOTO FAIL)
IF DEFINED CLAIMED GOTO CLAIMED
IF NOT "%KIND%"=="file" (SET "STATUS=5" & SET "MSG=the reply packet %REP% is not an ordinary file" & GOTO REJECT)
IF NOT EXIST "%CLAIM%\" MD "%CLAIM%" >NUL 2>&1
MOVE "%REP%" "%CLAIM%\%BBSID%.REP" >NUL 2>&1
IF NOT EXIST "%CLAIM%\%BBSID%.REP" (SET "STATUS=8" & SET "MSG=the reply packet %REP% cannot be moved to %CLAIM%" & GOTO FAIL)
SET "REP=%CLAIM%\%BBSID%.REP"
SET "CLAIMED=1"
:CLAIMED
REM A transfer the caller broke off before the first byte.
SET "SIZE="
FOR %%F IN ("%REP%") DO SET "SIZE=%%~zF"
IF "%SIZE%"=="0" (SET "STATUS=5" & SET "MSG=the reply packet is empty" & GOTO REJECT)
REM The reply file BBSID.MSG, in any case: the first name of the listing that is BBSID.MSG,
REM with the size the listing gives it (the columns REP_COLUMNS names).
CALL :TEMPLATE REP_LIST "%REP%" "%WORK%\X"
%RUNS% >"%NAMES%" 2>"%SAID%" <NUL
IF ERRORLEVEL 9009 IF NOT ERRORLEVEL 9010 (SET "ARCHIVER=%REP_LIST%" & GOTO NOARCHIVER)
IF ERRORLEVEL 1 GOTO LISTFAILED
SET "MEMBER="
SET "SIZE="
FOR /F "usebackq tokens=%REP_COLUMNS%* delims= " %%A IN ("%NAMES%") DO CALL :PICK "%%B" "%%C"
IF NOT DEFINED MEMBER (SET "STATUS=5" & SET "MSG=the reply packet holds no reply file %BBSID%.MSG" & GOTO REJECT)
REM Every entry of that exact name counts: the largest must fit.
FOR /F "usebackq tokens=%REP_COLUMNS%* delims= " %%A IN ("%NAMES%") DO CALL :SIZEOF "%%B" "%%C" "%%A"
IF DEFINED TOOBIG (SET "STATUS=5" & SET "MSG=the reply file %MEMBER% is larger than %MAX_REPLY% bytes" & GOTO REJECT)
REM Unpack that file and nothing else, never asking for anything, in a folder of the run's own.
MD "%WORK%\X" >NUL 2>&1
REM MEMBER is only ever a name equal to BBSID.MSG but for case (see :PICK).
CALL :TEMPLATE REP_UNPACK "%REP%" "%WORK%\X"
%RUNS% >NUL 2>"%SAID%" <NUL
IF ERRORLEVEL 9009 IF NOT ERRORLEVEL 9010 (SET "ARCHIVER=%REP_UNPACK%" & GOTO NOARCHIVER)
IF ERRORLEVEL 1 GOTO UNPACKFAILED
REM tar restores folders and links: use the reply file only if it is an ordinary file.
CALL :KIND "%WORK%\X\%MEMBER%"
IF NOT "%KIND%"=="file" (SET "STATUS=5" & SET "MSG=the reply file %BBSID%.MSG in the reply packet is not an ordinary file" & GOTO REJECT)
FOR %%F IN ("%WORK%\X\%MEMBER%") DO CALL :LARGER "%%~zF"
FOR %%F IN ("%WORK%\X\%MEMBER%") DO SET "GOT=%%~zF"
IF DEFINED TOOBIG (SET "STATUS=5" & SET "MSG=the reply file %MEMBER% is larger than %MAX_REPLY% bytes" & GOTO REJECT)
MD "%WORK%\B" >NUL 2>&1
MOVE "%WORK%\X\%MEMBER%" "%WORK%\B\MESSAGES.DAT" >NUL 2>&1
REM A rename that fails is the board's fault, not the caller's: the packet goes back to RECV.
IF NOT EXIST "%WORK%\B\MESSAGES.DAT" (SET "STATUS=8" & SET "MSG=the reply file cannot be renamed to %WORK%\B\MESSAGES.DAT" & GOTO FAIL)
%BRINDLEX% X %WORK%\B >NUL 2>&1 <NUL
SET "RC=%ERRORLEVEL%"
IF "%RC%"=="53" (SET "STATUS=5" & SET "MSG=the reply packet holds no reply file %BBSID%.MSG" & GOTO REJECT)
IF NOT "%RC%"=="0" (CALL :WORDS %RC% & SET "STATUS=6" & SET "WHAT=Brindlex could not extract the replies in %WORK%\B" & GOTO BRINDLEXFAILED)
REM What the upload brought: the replies the board imports, the records of MESSAGES.TXT.
CALL :REPLIES "%WORK%\B\MESSAGES.TXT"
IF NOT DEFINED LISTED (SET "STATUS=7" & SET "MSG=the replies cannot be counted: %QWKLIST% could not be started or list %WORK%\B\MESSAGES.TXT" & GOTO FAIL)
REM The replies, whole, into the emptied UP.
CALL :EMPTY "%UP%"
IF DEFINED LEFT (SET "STATUS=2" & SET "MSG=the folder %UP% cannot be emptied" & GOTO FAIL)
MOVE "%WORK%\B\MESSAGES.DAT" "%UP%\MESSAGES.DAT" >NUL 2>&1
MOVE "%WORK%\B\MESSAGES.TXT" "%UP%\MESSAGES.TXT" >NUL 2>&1
IF NOT EXIST "%UP%\MESSAGES.TXT" (SET "STATUS=8" & SET "MSG=the replies cannot be moved to %UP%" & GOTO FAIL)
REM Imported once: the packet goes to DONE, and the next upload finds no packet. This is the
REM last step: after it only the log line is written (the clock read before) and the lock let go.
CALL :CLEANWORK
CALL :CLOCK
CALL :KEEP "%DONE%"
IF DEFINED KEPT GOTO BROUGHT
SET "STATUS=8"
SET "MSG=the reply packet %SHOWN% cannot be moved to %DONE%"
GOTO FAIL

REM The board's fault, not the caller's: the packet stays in RECV for the next run.
:NOARCHIVER
SET "STATUS=7"
SET "MSG=the archiver could not be started: %ARCHIVER%"
GOTO FAIL

:PICK
REM The listing is the packet's: a name is only compared, and kept when it is BBSID.MSG.
IF DEFINED MEMBER GOTO :EOF
IF NOT "%~2"=="" GOTO :EOF
IF /I "%~1"=="%BBSID%.MSG" SET "MEMBER=%~1"
GOTO :EOF
:SIZEOF
IF NOT "%~2"=="" GOTO :EOF
IF "%~1"=="%MEMBER%" CALL :LARGER "%~3"
GOTO :EOF

REM :TEMPLATE NAME PACKET FOLDER sets RUNS to the command of the setting NAME with the
REM placeholders filled in (the lists are the run's own, the member only ever BBSID.MSG but for
REM case, see :PICK). The paths are the board's, free of blanks and quotes; the template keeps
REM each placeholder in double quotes, so no character of them is taken for cmd's own syntax.
:TEMPLATE
CALL SET "RUNS=%%%~1%%"
CALL SET "RUNS=%%RUNS:{PACKET}=%~2%%"
CALL SET "RUNS=%%RUNS:{FOLDER}=%~3%%"
CALL SET "RUNS=%%RUNS:{LIST}=%NAMES%%%"
CALL SET "RUNS=%%RUNS:{PATHS}=%PATHS%%%"
IF DEFINED MEMBER CALL SET "RUNS=%%RUNS:{MEMBER}=%MEMBER%%%"
GOTO :EOF

:LISTFAILED
SET "RC=%ERRORLEVEL%"
CALL :PROGRAM REP_LIST
SET "STATUS=5"
SET "MSG=the reply packet is damaged (%ARCHIVER% status %RC%)"
CALL :TARSILENT "the reply packet cannot be listed in %WORK%"
IF "%STATUS%"=="2" GOTO FAIL
GOTO REJECT

REM :PROGRAM NAME sets ARCHIVER to the program of the template NAME as the board set it: its
REM first word (a quoted one without its quotes).
:PROGRAM
SET "ARCHIVER="
CALL SET "T=%%%~1%%"
FOR %%A IN (%T%) DO IF NOT DEFINED ARCHIVER SET "ARCHIVER=%%~A"
SET "T="
GOTO :EOF

REM tar fails with words of its own for what a packet holds: when none could be kept, the
REM disk is full or the folder cannot be written (the board's trouble, 2).
:TARSILENT
SET "SIZE=0"
IF EXIST "%SAID%" FOR %%F IN ("%SAID%") DO SET "SIZE=%%~zF"
IF "%SIZE%"=="0" (SET "STATUS=2" & SET "MSG=%~1: the disk is full or the folder cannot be written")
GOTO :EOF

:UNPACKFAILED
SET "RC=%ERRORLEVEL%"
CALL :PROGRAM REP_UNPACK
SET "STATUS=5"
SET "MSG=the reply packet is damaged (%ARCHIVER% status %RC%)"
CALL :TARSILENT "the reply file cannot be unpacked in %WORK%\X"
IF "%STATUS%"=="2" GOTO FAIL
REM tar says "passphrase" when the reply file is encrypted, unzip and 7-Zip "password"; a disk
REM that is full or a folder that cannot be written is the board's trouble.
IF EXIST "%SAID%" FOR /F "usebackq delims=" %%L IN ("%SAID%") DO CALL :TARSAID "%%L"
IF "%STATUS%"=="2" GOTO FAIL
GOTO REJECT
:TARSAID
SET "TOLD=%~1"
IF NOT "%TOLD:passphrase=%"=="%TOLD%" SET "MSG=the reply packet is encrypted"
IF NOT "%TOLD:encrypt=%"=="%TOLD%" SET "MSG=the reply packet is encrypted"
IF NOT "%TOLD:password=%"=="%TOLD%" SET "MSG=the reply packet is encrypted"
IF NOT "%TOLD:space left=%"=="%TOLD%" (SET "STATUS=2" & SET "MSG=the reply file cannot be unpacked in %WORK%\X: the disk is full")
IF NOT "%TOLD:disk is full=%"=="%TOLD%" (SET "STATUS=2" & SET "MSG=the reply file cannot be unpacked in %WORK%\X: the disk is full")
GOTO :EOF

:BRINDLEXFAILED
SET "MSG=%WHAT%: status %RC%, %WORDS%"
IF "%ACTION%"=="DOWNLOAD" GOTO FAIL
REM Brindlex's disk and file errors are the board's, the others the packet's.
FOR %%S IN (25 57 61 67 68 70 71 72 9009) DO IF "%RC%"=="%%S" SET "STATUS=2"
IF "%STATUS%"=="2" GOTO FAIL
GOTO REJECT

REM The reply packet goes to REJECTED, and the run ends with STATUS.
:REJECT
CALL :KEEP "%REJECTED%"
IF NOT DEFINED KEPT (SET "STATUS=8" & SET "MSG=%MSG%, and %SHOWN% could not be moved to %REJECTED%" & GOTO FAIL)
SET "MSG=%MSG% (kept as %KEPT%)"
GOTO FAIL

:FAIL
IF "%ACTION%"=="UPLOAD" IF NOT "%STATUS%"=="4" CALL :EMPTY "%UP%"
CALL :UNCLAIM
CALL :CLEANWORK
CALL :CLOCK
SET "LINE=failed (%STATUS%): %MSG%"
REM No packet is no failure but the usual end of a call.
IF "%STATUS%"=="4" SET "LINE=none (4): %MSG%"
CALL :LOGLINE
GOTO :EOF

REM The warnings on what the reply file held, logged now and printed once the lock is let go.
REM (A reply file of whole records whose last reply's text runs past its end, and replies marked
REM private outside conference 0, are not told here: cmd cannot read the records' bytes.)
:BROUGHT
SET /A "CUT=GOT %% 128"
IF NOT "%CUT%"=="0" SET "WARNCUT=warning: the last reply is cut short: the reply file %MEMBER% ends %CUT% bytes into a 128-byte record, which is not imported (%GOT% bytes)"
IF "%COUNT%"=="0" SET "WARNNONE=warning: the reply file %MEMBER% holds no reply"
FOR %%W IN (WARNCUT WARNNONE) DO IF DEFINED %%W CALL :LOGWARN %%W
SET "WORDS=replies"
IF "%COUNT%"=="1" SET "WORDS=reply"
SET "LINE=ok: %COUNT% %WORDS% imported, kept as %KEPT%"
GOTO OKLINE
:LOGWARN
CALL SET "LINE=%%%1%%"
CALL :LOGLINE
GOTO :EOF

:OK
IF "%ACTION%"=="DOWNLOAD" CALL :CLEANWORK
SET "LINE=ok"
:OKLINE
SET "STATUS=0"
CALL :LOGLINE
GOTO :EOF

REM A claimed packet that is neither imported nor rejected goes back to RECV, unless another
REM has come there since: then it stays claimed, and the next upload takes it first.
:UNCLAIM
IF NOT DEFINED CLAIMED GOTO :EOF
IF NOT EXIST "%CLAIM%\%BBSID%.REP" GOTO :EOF
IF NOT EXIST "%RECV%\%BBSID%.REP" MOVE "%CLAIM%\%BBSID%.REP" "%RECV%\%BBSID%.REP" >NUL 2>&1
GOTO :EOF

:USAGE
>&2 ECHO usage: QWKNODE NODE DOWNLOAD^|UPLOAD   (NODE: 1 to 32767)
EXIT /B 1

:BLANKS
>&2 ECHO the board's folder "%BBS%" holds a blank: Brindlex cannot be given such a folder
EXIT /B 1

:PERCENT
>&2 ECHO the setting BBS (the board's folder) holds %% or ^^: cmd would change such a folder
EXIT /B 1

:BADQUOTE
>&2 ECHO the setting %WHAT% holds a double quote
EXIT /B 1

:REFUSED
>&2 ECHO %MSG%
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

REM :EMPTY FOLDER deletes everything in FOLDER, hidden and read-only files too, and folders
REM whose entries Windows cannot open by their plain names (trailing dots or blanks, device
REM names): a folder is removed through its \\?\ name. A folder, or a link to one, is removed
REM with RD (which never follows a link), a file with DEL. LEFT is set when something stays.
:EMPTY
FOR /F "delims=" %%N IN ('DIR /A /B "%~1" 2^>NUL') DO CALL :REMOVE "%~1\%%N"
SET "LEFT="
FOR /F "delims=" %%N IN ('DIR /A /B "%~1" 2^>NUL') DO SET "LEFT=%%N"
GOTO :EOF
:REMOVE
IF EXIST "%~1\*" (RD /S /Q "\\?\%~1" >NUL 2>&1) ELSE (DEL /F /Q /A "%~1" >NUL 2>&1)
IF EXIST "%~1\*" RD /S /Q "%~1" >NUL 2>&1
GOTO :EOF

REM :CLEANWORK empties WORK but for the claimed reply packet in CLAIM.
:CLEANWORK
FOR /F "delims=" %%N IN ('DIR /A /B "%WORK%" 2^>NUL') DO CALL :CLEANONE "%%N"
SET "LEFT="
FOR /F "delims=" %%N IN ('DIR /A /B "%WORK%" 2^>NUL') DO CALL :LEFTONE "%%N"
GOTO :EOF
:CLEANONE
IF /I "%~1"=="CLAIM" (FOR /F "delims=" %%M IN ('DIR /A /B "%CLAIM%" 2^>NUL') DO CALL :CLAIMONE "%%M") ELSE CALL :REMOVE "%WORK%\%~1"
GOTO :EOF
:CLAIMONE
IF /I NOT "%~1"=="%BBSID%.REP" CALL :REMOVE "%CLAIM%\%~1"
GOTO :EOF
:LEFTONE
IF /I NOT "%~1"=="CLAIM" SET "LEFT=%~1"
GOTO :EOF

REM :LARGER "SIZE" sets TOOBIG when SIZE is not a number or is larger than MAX_REPLY (sizes
REM beyond what cmd can count are compared as text, padded to 20 digits).
:LARGER
SET "SIZE=%~1"
CALL :NONDIGITS "%SIZE%"
IF NOT DEFINED SIZE (SET "TOOBIG=1" & GOTO :EOF)
IF DEFINED REST (SET "TOOBIG=1" & GOTO :EOF)
SET "PAD=00000000000000000000%SIZE%"
SET "LIMIT=00000000000000000000%MAX_REPLY%"
IF "%PAD:~-20%" GTR "%LIMIT:~-20%" SET "TOOBIG=1"
GOTO :EOF

REM :CHARS NAME "VALUE" sets REST when VALUE does not suit the setting NAME: BBSID is 1 to 8
REM letters or digits, BBS holds no * or ?.
:CHARS
SET "REST="
SET "VALUE=%~2"
IF "%1"=="BBSID" IF NOT DEFINED VALUE (SET "REST=1" & GOTO :EOF)
SET "PAD=%VALUE%........."
IF "%1"=="BBSID" IF NOT "%PAD:~8,1%"=="." (SET "REST=1" & GOTO :EOF)
SET "I=0"
:CHARSNEXT
CALL SET "CHAR=%%VALUE:~%I%,1%%"
IF NOT DEFINED CHAR GOTO :EOF
IF "%1"=="BBS" IF "%CHAR%"=="*" SET "REST=1"
IF "%1"=="BBS" IF "%CHAR%"=="?" SET "REST=1"
IF "%1"=="BBSID" CALL :ALNUM
SET /A I+=1
GOTO CHARSNEXT
:ALNUM
FOR %%C IN (A B C D E F G H I J K L M N O P Q R S T U V W X Y Z 0 1 2 3 4 5 6 7 8 9) DO IF /I "%CHAR%"=="%%C" GOTO :EOF
SET "REST=1"
GOTO :EOF

REM :NUMBER NAME sets WHAT to NAME unless the setting is 1 to 9 digits, without a leading zero
REM (which cmd would read as octal).
:NUMBER
CALL SET "VALUE=%%%1%%"
CALL :NONDIGITS "%VALUE%"
IF DEFINED REST SET "WHAT=%1"
IF NOT DEFINED VALUE SET "WHAT=%1"
IF NOT "%VALUE%"=="0" IF "%VALUE:~0,1%"=="0" SET "WHAT=%1"
SET "PAD=%VALUE%.........."
IF NOT "%PAD:~9,1%"=="." SET "WHAT=%1"
GOTO :EOF

REM :COLUMNS sets WHAT when REP_COLUMNS is not two columns 1 to 9, the size's before the name's.
:COLUMNS
SET "WHAT=REP_COLUMNS"
SET "T=%REP_COLUMNS:"=_QUOTE_%"
FOR %%A IN (1 2 3 4 5 6 7 8 9) DO FOR %%B IN (1 2 3 4 5 6 7 8 9) DO IF %%A LSS %%B IF "%T%"=="%%A,%%B" SET "WHAT="
SET "T="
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
IF "%~1"=="%REJECTED%" IF NOT DEFINED CLAIMED SET "REP="
IF EXIST "%FREE%" SET "KEPT=%FREE%"
GOTO :EOF

REM :TAVORNFAILED warns with tavorn's own words, its lines joined with "; ", and logs the
REM warning; the warning is printed once the lock is let go (standard error is HELD until then).
:TAVORNFAILED
SET "TOLD="
IF EXIST "%SAID%" FOR /F "usebackq delims=" %%L IN ("%SAID%") DO CALL :JOINTOLD "%%L"
IF NOT DEFINED TOLD SET "TOLD=%TAVORN% could not be started"
SET "WARN=warning: USERON.BBS was not updated: %TOLD%"
SET "LINE=%WARN%"
CALL :LOGLINE
GOTO :EOF

:JOINTOLD
IF DEFINED TOLD (SET "TOLD=%TOLD%; %~1") ELSE (SET "TOLD=%~1")
GOTO :EOF

REM :LOGLINE adds "STAMP node N ACTION LINE" at the log's end. cmd's >> opens the file for
REM writing and writes at its end (no append-only access, which some shares refuse). A log
REM that cannot be written sets LOGBAD, and the run keeps its status.
:LOGLINE
SETLOCAL ENABLEDELAYEDEXPANSION
SET "WROTE="
>>"!LOG!" ECHO.!STAMP! node !NODE! !ACTION! !LINE!&& SET "WROTE=1"
ENDLOCAL & SET "WROTE=%WROTE%"
IF NOT DEFINED WROTE SET "LOGBAD=1"
REM (Some versions of cmd go on after a redirection that failed: the file must be there.)
IF NOT EXIST "%LOG%" SET "LOGBAD=1"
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
REM SECS: seconds since 1970 by the local clock (days from the civil date; no leading zeros,
REM which SET /A would read as octal).
SET /A "Y=1%NOW:~0,4%-10000, M=1%NOW:~4,2%-100, D=1%NOW:~6,2%-100, HH=1%NOW:~8,2%-100, MM=1%NOW:~10,2%-100, SS=1%NOW:~12,2%-100"
SET /A "Y-=(14-M)/12"
SET /A "ERA=Y/400"
SET /A "YOE=Y-ERA*400"
SET /A "MP=(M+9)%%12"
SET /A "DOY=(153*MP+2)/5+D-1"
SET /A "DOE=YOE*365+YOE/4-YOE/100+DOY"
SET /A "DAYS=ERA*146097+DOE-719468"
SET /A "SECS=DAYS*86400+HH*3600+MM*60+SS"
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

REM :ONEOF NAME LENGTH DEFAULT VALUE... sets OK when the setting NAME (LENGTH letters long) is
REM exactly one of the VALUEs, or empty: then it is set to DEFAULT. A line break is found as above (SET NAME lists the value on lines of
REM their own), a double quote by its mark; only then is the value compared.
:ONEOF
SET "OK="
SET "ONE=%1"
SET "WHAT="
SET "EMPTY="
FOR /F "delims=" %%L IN ('SET %1') DO (
    SET "T=%%L"
    CALL :ONEOFLINE %2
)
IF DEFINED WHAT GOTO :EOF
IF DEFINED EMPTY (SET "%ONE%=%~3" & SET "OK=1" & GOTO :EOF)
CALL SET "T=%%%ONE%:"=_QUOTE_%%"
IF NOT "%T:_QUOTE_=%"=="%T%" GOTO :EOF
SHIFT
SHIFT
:ONEOFNEXT
SHIFT
IF "%~1"=="" GOTO :EOF
IF "%T%"=="%~1" SET "OK=1"
GOTO ONEOFNEXT
:ONEOFLINE
SET "T=%T:"=_QUOTE_%"
IF /I "%T%"=="%ONE%=" SET "EMPTY=1"
CALL SET "T=%%T:~0,%1%%"
IF /I NOT "%T%"=="%ONE%" SET "WHAT=%ONE%"
GOTO :EOF

REM :REPLIES FILE sets COUNT to the records of the MESSAGES.TXT FILE as the board reads them:
REM eight lines, the eighth the number of text lines that follow, then those lines. The listing
REM tool shows every line, an empty one too, after two blanks and before a $ (cmd's FOR /F
REM passes over empty lines), below two lines of its own; LISTED is set when it listed the file.
REM Only the eight lines of each record are looked at (the first and the eighth are plain
REM text); the text lines are counted off in the loop itself, which is quicker than a CALL.
:REPLIES
SET "LISTED="
SETLOCAL ENABLEDELAYEDEXPANSION
SET /A "K=0, COUNT=0, AT=0, LINES=0"
FOR /F "delims=" %%L IN ('%QWKLIST% %~1 2^>NUL ^<NUL') DO (
    IF !LINES! GTR 0 (SET /A "LINES-=1") ELSE (
        SET "T=%%L"
        CALL :REPLYLINE
    )
)
ENDLOCAL & SET "COUNT=%COUNT%" & SET "LISTED=%LISTED%"
GOTO :EOF
:REPLYLINE
SET /A "K+=1"
REM The listing's first line names the file; its second is passed over.
IF %K% EQU 1 (
    IF "%T:~0,15%"=="== MESSAGES.TXT" SET "LISTED=1"
    SET "LINES=1"
    GOTO :EOF
)
SET /A "AT+=1"
IF %AT% LSS 8 GOTO :EOF
SET "T=%T:~2,-1%"
SET /A "LINES=T, AT=0, COUNT+=1"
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
