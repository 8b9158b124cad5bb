EXEC Laboratory.dbo.Lab_X @a = -5, @b = N'x', NULL, 1.5
