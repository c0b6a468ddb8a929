                                      KiV 
                        תש‏שת Courier Application תש‏שת

Handle         : Sys/Op:1
Real Name    : Carl Rier
Age          : 
Voice Phone  : [
Address      : 
             : 
             : 
Affiliations : 
BBS Name     : 
BBS Number   : [
BBS Software : 
BBS NUP      : 
Call LD?     : Yes
How Often    : Daily at 3 am

                             ‏   COMMENTS   ‏

Call me.
