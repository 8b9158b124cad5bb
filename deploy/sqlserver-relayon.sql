-- What Relayon needs on the hospital's SQL Server beyond the hospital's own objects: the
-- operator accounts its sign-in reads, as four columns of the staff table
-- Password.dbo.tbpasswordmain (the login name, and a salted PBKDF2-HMAC-SHA256 hash of the
-- password with its salt and iteration count, all written by relayon-hospital adduser).
--
-- Run it once on the server as a login that may alter that table, for example
--     sqlcmd -S host,1433 -U sa -i deploy/sqlserver-relayon.sql
-- Running it again changes nothing: every column is added only when it is not there, and a
-- LoginName column the hospital already has is kept as it is.
--
-- The columns allow NULL and are added at the end of the table, so staff rows without an
-- account and the hospital's programs that name the columns they write go on as before. A
-- program that inserts into tbpasswordmain without naming its columns would no longer match
-- the table: look for one before running this on a live system.

USE Password;
GO

IF OBJECT_ID(N'dbo.tbpasswordmain', N'U') IS NULL
    RAISERROR(N'Password.dbo.tbpasswordmain is missing: this server has no hospital staff table; nothing was changed.', 16, 1);
GO

IF OBJECT_ID(N'dbo.tbpasswordmain', N'U') IS NOT NULL
BEGIN
    IF COL_LENGTH(N'dbo.tbpasswordmain', N'LoginName') IS NULL
        ALTER TABLE dbo.tbpasswordmain ADD LoginName varchar(50) NULL;
    IF COL_LENGTH(N'dbo.tbpasswordmain', N'PasswordSalt') IS NULL
        ALTER TABLE dbo.tbpasswordmain ADD PasswordSalt varchar(64) NULL;
    IF COL_LENGTH(N'dbo.tbpasswordmain', N'PasswordHash') IS NULL
        ALTER TABLE dbo.tbpasswordmain ADD PasswordHash varchar(128) NULL;
    IF COL_LENGTH(N'dbo.tbpasswordmain', N'PasswordIterations') IS NULL
        ALTER TABLE dbo.tbpasswordmain ADD PasswordIterations int NULL;
END
GO

-- What the sign-in will find: every column present (a NULL here means it is still missing).
SELECT COL_LENGTH(N'dbo.tbpasswordmain', N'LoginName') AS LoginName,
       COL_LENGTH(N'dbo.tbpasswordmain', N'PasswordSalt') AS PasswordSalt,
       COL_LENGTH(N'dbo.tbpasswordmain', N'PasswordHash') AS PasswordHash,
       COL_LENGTH(N'dbo.tbpasswordmain', N'PasswordIterations') AS PasswordIterations;
GO
