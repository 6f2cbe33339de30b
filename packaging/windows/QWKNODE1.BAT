@ECHO OFF
REM QWKNODE1.BAT: the QWK mail of node 1 of a Windows board.
REM   QWKNODE1 DOWNLOAD   builds MYBBS.QWK for the caller from the board's MESSAGES.TXT
REM   QWKNODE1 UPLOAD     turns the caller's reply packet MYBBS.REP into MESSAGES.TXT
REM It ends with ERRORLEVEL 0 when all went well, 1 otherwise (and says why).
REM BRINDLEX.EXE, TAVORN.EXE and Info-ZIP's ZIP.EXE and UNZIP.EXE must be in the
REM current folder or on the PATH. Set the folders below; their names must not
REM hold blanks. MYBBS is the board's packet name.
SET NODE=1
SET BBS=C:\BBS
REM The board writes MESSAGES.TXT, CONTROL.DAT and DOOR.ID into DOWN.
SET DOWN=%BBS%\QWK\NODE1\DOWN
REM The upload protocol receives the caller's MYBBS.REP into RECV.
SET RECV=%BBS%\QWK\NODE1\RECV
REM The reply file is unpacked into UP, alone. Everything in UP is deleted first.
SET UP=%BBS%\QWK\NODE1\UP

REM Who's online: the caller on this node, DND off, status 3.
TAVORN %BBS%\NODE1\DOOR.SYS %BBS%\USERON.BBS %NODE% 0 3
IF ERRORLEVEL 2 ECHO USERON.BBS was not updated.
IF ERRORLEVEL 1 IF NOT ERRORLEVEL 2 ECHO Bad arguments for TAVORN.

IF /I "%1"=="DOWNLOAD" GOTO DOWNLOAD
IF /I "%1"=="UPLOAD" GOTO UPLOAD
ECHO Usage: QWKNODE1 DOWNLOAD, or QWKNODE1 UPLOAD
EXIT /B 1

:DOWNLOAD
BRINDLEX D %DOWN%
IF ERRORLEVEL 1 GOTO BUILDFAIL
REM A new archive each time: ZIP adds to an old MYBBS.QWK, whose old .NDX files
REM would stay in it.
IF EXIST %DOWN%\MYBBS.QWK DEL %DOWN%\MYBBS.QWK
ZIP -q -j %DOWN%\MYBBS.QWK %DOWN%\MESSAGES.DAT %DOWN%\*.NDX %DOWN%\CONTROL.DAT %DOWN%\DOOR.ID
IF ERRORLEVEL 1 GOTO ZIPFAIL
EXIT /B 0

:UPLOAD
IF NOT EXIST %RECV%\MYBBS.REP GOTO NOREP
REM Start from an empty folder, so that nothing of an earlier upload is used again.
IF EXIST %UP% RD /S /Q %UP%
IF EXIST %UP% GOTO UPFAIL
MD %UP%
IF NOT EXIST %UP% GOTO UPFAIL
REM Unpack the reply file MYBBS.MSG, in any case (-C), and nothing else; never
REM overwrite (-n). UNZIP ends with 11 when the packet holds no such file.
UNZIP -C -n -qq %RECV%\MYBBS.REP MYBBS.MSG -d %UP%
IF ERRORLEVEL 12 GOTO UNZIPFAIL
IF ERRORLEVEL 11 GOTO EXTRACT
IF ERRORLEVEL 1 GOTO UNZIPFAIL
REM Rename the reply file only if it is an ordinary file: not a folder (d) and
REM not a link (l). Otherwise BRINDLEX finds no MESSAGES.DAT and ends with 53.
IF NOT EXIST %UP%\MYBBS.MSG GOTO EXTRACT
SET ATTR=
FOR %%F IN (%UP%\MYBBS.MSG) DO SET ATTR=%%~aF
IF NOT "%ATTR:~0,1%"=="-" GOTO EXTRACT
IF NOT "%ATTR:~8,1%"=="-" GOTO EXTRACT
REN %UP%\MYBBS.MSG MESSAGES.DAT
IF NOT EXIST %UP%\MESSAGES.DAT GOTO RENFAIL
:EXTRACT
BRINDLEX X %UP%
IF ERRORLEVEL 54 GOTO EXTRACTFAIL
IF ERRORLEVEL 53 GOTO NOREPLY
IF ERRORLEVEL 1 GOTO EXTRACTFAIL
REM %UP%\MESSAGES.TXT is ready for the board's import.
EXIT /B 0

:BUILDFAIL
ECHO Building the packet failed with status %ERRORLEVEL%.
EXIT /B 1
:ZIPFAIL
ECHO ZIP could not write %DOWN%\MYBBS.QWK.
EXIT /B 1
:NOREP
ECHO No MYBBS.REP was received in %RECV%.
EXIT /B 1
:UPFAIL
ECHO The folder %UP% could not be emptied.
EXIT /B 1
:UNZIPFAIL
ECHO UNZIP could not unpack %RECV%\MYBBS.REP.
EXIT /B 1
:RENFAIL
ECHO The reply file could not be renamed to MESSAGES.DAT.
EXIT /B 1
:NOREPLY
ECHO The packet held no reply file MYBBS.MSG.
EXIT /B 1
:EXTRACTFAIL
ECHO Extracting the replies failed with status %ERRORLEVEL%.
EXIT /B 1
