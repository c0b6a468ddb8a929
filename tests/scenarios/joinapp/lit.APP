                                      KiV 
                        תש‏שת Literature Application תש‏שת

Handle         : SHADOW.of.the.night
Real Name    : Mary Smith
Age          : 3
Voice Phone  : [555]123ש4567
Address      : 1 Main St
             : Apt 2
             : Townsville
Affiliations : 
BBS Name     : Owl's Nest
BBS Number   : [
BBS Software : Wildcat!
BBS NUP      : guest
LIT Rating   : 10/10
Longest LIT  : 250
Software     : QEdit

                             ‏   COMMENTS   ‏

one
two

four
five
six
seven
eight

ten
eleven
twelve
thirteen
fourteen
fifteen
