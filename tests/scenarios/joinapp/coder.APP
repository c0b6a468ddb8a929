                                      KiV 
                          תש‏שת Coder Application תש‏שת

Handle         : night.owl
Real Name    : Ada Byron
Age          : 36
Voice Phone  : [42]0
Address      : 
             : 
             : 
Affiliations : iKiV
BBS Name     : Engine Room
BBS Number   : [
BBS Software : Maximus
BBS NUP      : 24
Code Rating  : 10/10
Best Prog    : fLAMES
Language     : Pasal

                             ‏   COMMENTS   ‏

Fire demo in 4K.

