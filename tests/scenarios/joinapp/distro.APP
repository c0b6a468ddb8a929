                                      KiV 
                        תש‏שת DiSTRO SiTE Application תש‏שת

Handle         : The Hub
Real Name    : Hu Berman
Age          : 40
Voice Phone  : [303]555ש0142
Address      : 9 Hub Rd
             : 
             : 
Affiliations : KiV
BBS Name     : The Hub BBS
BBS Number   : [303]555ש0143
BBS Software : Telegard
BBS NUP      : 10 nodes
BBS Affils   : KiV WHQ, VuR dis

                             ‏   COMMENTS   ‏

Hub

