                                      KiV 
                        תש‏שת VGA Artist Application תש‏שת

Handle         :   . . 
Real Name    : Pix Elle
Age          : 31
Voice Phone  : [212]555ש0100
Address      : 
             : 
             : 
Affiliations : 
BBS Name     : Pixel Palace
BBS Number   : [212]555ש0199
BBS Software : PCBoard
BBS NUP      : none
VGA Rating   : 9/10
Highest Res  : 1024x768
Software     : Deluxe Paint

                             ‏   COMMENTS   ‏


