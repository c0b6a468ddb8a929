VuR Network Application Generator v1.0 Coded by Quorl(ZEFT.KiV.VurNet Node Coordinator)
Upload this file to Quillmarsh at 1-555-555-0142
Call my BBS, Dunvasket, at 1-555-555-0187 if you want want an app for your group.
Thank you for applying to VurNet.
ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ
í handle í Night.Owl
í full name í Ada Byron
í voice number +1 555 010 2030
í city/state í Leeds / Yorks
í board phone í +44 113 555 0199
í board name í 012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789ABCDEF
í bbs software í Maximus 3.01
í front end mailer í  BinkleyTerm
í when did you open í 
í number of users í 64
í other networks í FidoNet
í other networks í RIME
í group affiliations í KiV
í group affiliations í 
÷ essay ÷ Fast lines, good files.
÷ essay ÷ Bksp works: z
÷ essay ÷ 
