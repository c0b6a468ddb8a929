                                       KiV 
                        תש‏שת ANSi Artist Application תש‏שת

Handle         : Night.Owl 2
Real Name    : John Doe
Age          : 19
Voice Phone  : [555]123ש4567
Address      : 12 Elm Street
             : Springfield
             : 
Affiliations : KiV, iCE
BBS Name     : Night Owl
BBS Number   : [555]98
BBS Software : Renegade
BBS NUP      : 
ANSi Rating  : 8/10
Longest ANSi : 123
Software     : TheDraw

                             ‏   COMMENTS   ‏

Hello there.
Second line
