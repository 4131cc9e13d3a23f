# fish completion for tollcaller: its four options, with one or two dashes. The values are URLs,
# hashes, addresses and network names, so nothing is completed for them (no file names).
complete -c tollcaller -f
complete -c tollcaller -o url -l url -x -d 'URL of the Pennygate paid endpoint to call'
complete -c tollcaller -o tx-hash -l tx-hash -x -d 'on-chain tx hash of the USDC payment'
complete -c tollcaller -o from -l from -x -d 'address that sent the payment'
complete -c tollcaller -o network -l network -x -d 'settlement network for the payment proof'
